// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/stream_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/byte_order.h"
#include "entries/block_reader.h"
#include "entries/pass_over.h"
#include "platform/platform.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"
#include "tools/flent/findings.h"
#include "tools/flent/input_file.h"
#include "tools/flent/shallow_read.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t FILE_HEADER_BYTES = 28;  // magic word and six header words

}  // namespace

std::string OpenProblem(const std::string& path, int error) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return "no such file";
    switch (st.type()) {
        case fs::file_type::directory:
            return "is a directory";
        case fs::file_type::fifo:
            return "is a FIFO, not a regular file";
        case fs::file_type::character:
        case fs::file_type::block:
            return "is a device, not a regular file";
        case fs::file_type::socket:
            return "is a socket, not a regular file";
        default:
            break;
    }
    // Refused by the open, but not one of those (or gone since): the open's
    // own error, which for anything but a regular file is ENXIO.
    if (error == ENXIO) return "is not a regular file";
    return std::strerror(error != 0 ? error : EIO);
}

namespace {

uint16_t Cut16(uint64_t v) {
    return v > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(v);
}

std::string Plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

Diagnostic Finding(uint16_t code, uint64_t arg1, uint64_t arg2, uint64_t offset, std::string text) {
    Diagnostic d;
    d.severity = SEV_NOTE;
    d.code = code;
    d.arg1 = Cut16(arg1);
    d.arg2 = Cut16(arg2);
    d.offset = offset;
    d.text = std::move(text);
    return d;
}

uint64_t FileSize(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// Why ReadFileHeader refused the file.
std::string HeaderProblem(FILE* file, const FLENT_IO& io, uint32_t rootWord) {
    const uint64_t size = FileSize(file);
    const uint64_t wordBytes = io.Layout() == 1 ? 3 : io.Layout() == 2 ? 4 : 2;
    if (size < 4) {
        return "too short for the magic word (" + std::to_string(size) + " bytes)";
    }
    if (size < FILE_HEADER_BYTES) {
        return "the file header is cut short (" + std::to_string(size) + " of 28 bytes)";
    }
    if (size < FILE_HEADER_BYTES + wordBytes) {
        return "the root block's opening word is cut short";
    }
    return "the root block's opening word " + Hex32(rootWord) +
           " does not open a block (wire type " + std::to_string(io.HeaderType(rootWord)) +
           ", count field " + std::to_string(io.HeaderCount(rootWord)) + ")";
}

}  // namespace

std::string DiagnosticMessage(const Diagnostic& d) {
    if (!d.text.empty()) return d.text;
    return DiagMessage(d.severity, d.code);
}

Diagnostic FromRecord(const FLENT_ERR& e) {
    Diagnostic d;
    d.severity = e.severity;
    d.code = e.code;
    d.arg1 = e.arg1;
    d.arg2 = e.arg2;
    d.offset = e.offset;
    d.inBlock = e.pathDepth != 0;
    for (const FLENT_PATH* level = e.path; level != nullptr; level = level->parent)
        d.path.push_back(level->tag);
    // Innermost first, and the root's own tag is no part of a path.
    if (!d.path.empty()) d.path.pop_back();
    std::reverse(d.path.begin(), d.path.end());
    return d;
}

std::string BlockPath(const Diagnostic& d) {
    if (!d.inBlock) return {};
    if (d.path.empty()) return "/";
    std::string out;
    for (const uint16_t tag : d.path)
        out += "/" + std::to_string(tag);
    return out;
}

size_t StreamRead::ErrorCount() const {
    size_t n = 0;
    for (const Diagnostic& d : diagnostics)
        if (d.severity >= 16) ++n;
    return n;
}

StreamRead ReadStreamFile(const std::string& path, ReadMode mode, const AlsoRead& also, Keep keep,
                          const Shown& shown) {
    StreamRead r;
    // Only a regular file opens; a directory, a FIFO or a device is refused
    // before a byte is read, and the path is looked at only to say why.
    FILE* file = OpenInputFile(path, &r.problem);
    if (file == nullptr) return r;
    uint64_t size = 0;
    const bool sizeKnown = platform::FileRemaining(file, &size);
    r.size = sizeKnown ? size : 0;
    std::vector<Diagnostic> findings;

    // The magic word, read as the exports read it: its low half minus 0x54DC
    // names the variant, 0xFFFF when fewer than 4 bytes are there.
    std::rewind(file);
    uint8_t b[4];
    if (std::fread(b, 1, sizeof b, file) == sizeof b) {
        r.magicRead = true;
        r.magic = LoadLE32(b);
        r.header.variant = static_cast<uint16_t>((r.magic & 0xFFFF) - 0x54DC);
    } else {
        r.header.variant = 0xFFFF;
    }

    FLENT_IO io;
    io.Init(file, 0, r.header.variant);
    // A deferral happens only while blobPos is negative.
    if (mode == ReadMode::Complete) io.blobPos = 0;
    uint32_t rootWord = 0;
    const bool opened = io.ReadFileHeader(&rootWord, true);
    r.header.words[0] = io.headerWords[0];
    r.header.words[1] = io.headerWords[1];
    r.header.words[2] = io.key;
    r.header.words[3] = io.headerWords[2];
    r.header.words[4] = io.headerWords[3];
    r.header.words[5] = io.headerWords[4];
    // A magic word names a layout variant when it is 0x12EF54DC plus 0, 1
    // or 2; any other word is read as variant 0, as the exports read it.
    const uint16_t named = static_cast<uint16_t>((r.magic & 0xFFFF) - 0x54DC);
    if (r.magicRead && ((r.magic >> 16) != 0x12EF || named > 2)) {
        findings.push_back(Finding(FINDING_MAGIC_NO_VARIANT, r.magic >> 16, r.magic & 0xFFFF, 0,
                                   "the magic word " + Hex32(r.magic) +
                                       " names no layout variant (it reads as variant 0)"));
    }
    if (opened) {
        const int rootMode = mode == ReadMode::Complete ? READ_NESTED : READ_ROOT;
        if (keep == Keep::Diagnostics) {
            PassOverBlock(io, static_cast<uint16_t>(io.HeaderTag(rootWord) & 0x3FF), rootMode);
            r.readable = true;
        } else {
            r.root.reset(new FLENT_BLK(io.HeaderTag(rootWord), nullptr));
            if (r.root) {
                if (!shown.All()) {
                    ReadBlockShown(r.root.get(), io, rootMode, shown);
                } else {
                    ReadBlockBody(r.root.get(), io, rootMode);
                }
                r.readable = true;
            } else {
                r.problem = "not enough memory for the root block";
            }
        }
        if (r.readable) {
            // The read ends with the flag clear only at the root's end marker.
            const uint64_t at = io.Position();
            uint64_t left = 0;
            if (io.failed) {
                // Where the stream ran out, or a failure of the library's
                // ended the read and already says why.
                const bool ranOut = !sizeKnown || at == OFFSET_UNKNOWN || at >= size;
                if (ranOut || io.maxSeverity < SEV_ERROR) {
                    Diagnostic d =
                        Finding(FINDING_ROOT_NOT_CLOSED, io.stopDepth, 0, at,
                                "the stream ends before the root's end marker (" +
                                    Plural(io.stopDepth, "block", "blocks") + " left open)");
                    d.inBlock = io.stopDepth != 0;
                    for (uint32_t i = 1; i < io.stopDepth && i < OPEN_TAG_SLOTS; ++i)
                        d.path.push_back(io.openTags[i]);
                    findings.push_back(std::move(d));
                }
            } else if (io.Remaining(&left) && left != 0) {
                findings.push_back(Finding(
                    FINDING_BYTES_AFTER_ROOT, left, 0, at,
                    Plural(left, "byte follows", "bytes follow") + " the root's end marker"));
            }
        }
    } else {
        r.problem = HeaderProblem(file, io, rootWord);
        const uint64_t wordBytes = io.Layout() == 1 ? 3 : io.Layout() == 2 ? 4 : 2;
        const uint64_t headerBytes = FILE_HEADER_BYTES + wordBytes;
        if (sizeKnown && size < headerBytes) {
            findings.push_back(Finding(
                FINDING_HEADER_CUT, size, headerBytes, size,
                "the stream is shorter than its header and the root's opening word (" +
                    Plural(size, "byte", "bytes") + " of " + std::to_string(headerBytes) + ")"));
        }
    }
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
        r.diagnostics.push_back(FromRecord(*e));
    r.maxSeverity = io.maxSeverity;
    for (Diagnostic& d : findings) {
        if (d.severity > r.maxSeverity) r.maxSeverity = d.severity;
        r.diagnostics.push_back(std::move(d));
    }
    io.Done();
    if (also && r.readable) also(r, file);
    std::fclose(file);
    return r;
}

}  // namespace flent::tool
