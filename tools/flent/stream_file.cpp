// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/stream_file.h"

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

const char* DiagnosticMessage(const Diagnostic& d) {
    return DiagMessage(d.severity, d.code);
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
    errno = 0;
    // Only a regular file opens; a directory, a FIFO or a device is refused
    // before a byte is read, and the path is looked at only to say why.
    FILE* file = platform::OpenSharedRead(path.c_str());
    if (file == nullptr) {
        r.problem = OpenProblem(path, errno);
        return r;
    }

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
    if (opened && keep == Keep::Diagnostics) {
        PassOverBlock(io, static_cast<uint16_t>(io.HeaderTag(rootWord) & 0x3FF),
                      mode == ReadMode::Complete ? READ_NESTED : READ_ROOT);
        r.readable = true;
    } else if (opened) {
        r.root.reset(new FLENT_BLK(io.HeaderTag(rootWord), nullptr));
        if (r.root) {
            const int rootMode = mode == ReadMode::Complete ? READ_NESTED : READ_ROOT;
            if (!shown.All()) {
                ReadBlockShown(r.root.get(), io, rootMode, shown);
            } else {
                ReadBlockBody(r.root.get(), io, rootMode);
            }
            r.readable = true;
        } else {
            r.problem = "not enough memory for the root block";
        }
    } else {
        r.problem = HeaderProblem(file, io, rootWord);
    }
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
        r.diagnostics.push_back({e->severity, e->code, e->arg1, e->arg2});
    r.maxSeverity = io.maxSeverity;
    io.Done();
    if (also && r.readable) also(r, file);
    std::fclose(file);
    return r;
}

}  // namespace flent::tool
