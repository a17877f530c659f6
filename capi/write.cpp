// SPDX-License-Identifier: Apache-2.0
// Writing a tree through the C interface: the stream writer over a new file,
// with the write's diagnostics kept in the tree in place of the read's.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/alloc.h"
#include "capi/handles.h"
#include "capi/write_outcome.h"
#include "entries/stream_writer.h"
#include "flent/flent_c.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"

namespace flent::capi {
namespace {

constexpr uint32_t STREAM_HEADER_BYTES = 4 + 6 * 4;  // magic word and six header words

bool Writable(const flent_tree* tree, uint16_t variant) {
    return tree != nullptr && tree->root != nullptr && variant <= 2;
}

// Replaces the tree's diagnostics with those of `io`; false when no storage
// could be had for them (the tree then holds none).
bool KeepDiagnostics(flent_tree* tree, const FLENT_IO& io) {
    Free(tree->diags);
    tree->diags = nullptr;
    tree->diagCount = 0;
    size_t count = 0;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
        ++count;
    if (count == 0) return true;
    tree->diags = static_cast<flent_diag*>(Alloc(DiagStorageSize(count)));
    if (tree->diags == nullptr) return false;
    tree->diagCount = count;
    uint64_t* const offsets = DiagOffsets(tree);
    size_t i = 0;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next, ++i) {
        tree->diags[i] =
            flent_diag{e->severity, e->code, e->arg1, e->arg2, DiagMessage(e->severity, e->code)};
        offsets[i] = e->offset;
    }
    return true;
}

// The caller's buffer as a stream the writer fills: a write that does not fit
// is refused whole, and a seek may not leave the buffer. Bytes passed over by
// a seek keep what they held (the caller's buffer is zeroed first).
class BufferStream final : public FLENT_USTRM {
  public:
    BufferStream(uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    uint32_t Tell() override { return pos_; }
    int Seek(int32_t offset, int origin) override {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? pos_ : size_;
        const int64_t to = base + offset;
        if (to < 0 || to > size_) return 1;
        pos_ = static_cast<uint32_t>(to);
        return 0;
    }
    bool Read(void*, uint32_t) override { return false; }
    bool Write(const void* src, uint32_t n) override {
        if (n > size_ - pos_) return false;
        if (n != 0) std::memcpy(data_ + pos_, src, n);
        pos_ += n;
        return true;
    }

  private:
    uint8_t* data_;
    uint32_t size_;
    uint32_t pos_ = 0;
};

}  // namespace

flent_status WriteOutcome(bool written, bool closed, const FLENT_IO& io) {
    if (!closed || io.failed) return FLENT_E_WRITE;
    bool cut = false;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next) {
        if (e->severity < SEV_ERROR) continue;
        if (e->code != DIAG_ENTRY_CUT) return FLENT_E_WRITE;
        cut = true;
    }
    // An error whose record could not be kept is taken for a lost write.
    if (io.maxSeverity >= SEV_ERROR && !cut) return FLENT_E_WRITE;
    if (cut) return FLENT_E_CUT;
    return written ? FLENT_OK : FLENT_E_WRITE;
}

}  // namespace flent::capi

using namespace flent;

flent_status flent_tree_write_file(flent_tree* tree, const char* path, uint16_t variant) {
    if (!capi::Writable(tree, variant) || path == nullptr) return FLENT_E_ARGUMENT;
    // A regular file is replaced only by a complete new one; a device is
    // written in place. What stood at `path` survives a failed write.
    std::optional<platform::OutputFile> output;
    try {
        output.emplace(path, false);  // a host is never kept waiting by a FIFO
        std::string problem;
        if (!output->Open(&problem)) return FLENT_E_OPEN;
    } catch (...) {
        return FLENT_E_NO_MEMORY;
    }
    FLENT_IO io;
    io.Init(output->file(), tree->header[2], variant);
    const bool written = WriteStream(io, tree->header, *tree->root);
    flent_status outcome = capi::WriteOutcome(written, true, io);
    try {
        std::string problem;
        if (outcome == FLENT_E_WRITE) {
            output->Abandon();
        } else if (!output->Commit(&problem)) {
            outcome = FLENT_E_WRITE;
        }
    } catch (...) {
        output->Abandon();
        outcome = FLENT_E_WRITE;
    }
    const bool kept = capi::KeepDiagnostics(tree, io);
    tree->maxSeverity = io.maxSeverity;
    io.Done();
    if (outcome == FLENT_E_WRITE) return FLENT_E_WRITE;
    if (!kept) return FLENT_E_NO_MEMORY;
    return outcome;
}

flent_status flent_tree_encoded_size(flent_tree* tree, uint16_t variant, uint64_t* size) {
    if (!capi::Writable(tree, variant) || size == nullptr) return FLENT_E_ARGUMENT;
    *size = capi::STREAM_HEADER_BYTES + WrittenSize(*tree->root, variant);
    return FLENT_OK;
}

flent_status flent_tree_write_memory(flent_tree* tree, uint16_t variant, void* buffer, size_t size,
                                     size_t* needed) {
    if (!capi::Writable(tree, variant)) return FLENT_E_ARGUMENT;
    // The bytes the writer sends: what it leaves out is not counted, cut
    // entries count as cut.
    const uint64_t written = capi::STREAM_HEADER_BYTES + WrittenSize(*tree->root, variant);
    if (written > UINT32_MAX || written > SIZE_MAX) return FLENT_E_WRITE;  // past a memory stream
    const uint32_t bytes = static_cast<uint32_t>(written);
    if (needed != nullptr) *needed = bytes;
    if (buffer == nullptr) return size == 0 ? FLENT_OK : FLENT_E_ARGUMENT;
    if (size < bytes) return FLENT_E_BUFFER;
    std::memset(buffer, 0, bytes);
    capi::BufferStream stream(static_cast<uint8_t*>(buffer), bytes);
    FLENT_IO io;
    io.InitUser(&stream, tree->header[2], variant);
    const bool ok = WriteStream(io, tree->header, *tree->root);
    const bool cut = io.maxSeverity >= SEV_ERROR;
    const bool kept = capi::KeepDiagnostics(tree, io);
    io.Done();
    if (!ok || stream.Tell() != bytes) return FLENT_E_WRITE;
    if (!kept) return FLENT_E_NO_MEMORY;
    return cut ? FLENT_E_CUT : FLENT_OK;
}
