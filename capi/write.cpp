// SPDX-License-Identifier: Apache-2.0
// Writing a tree through the C interface: the stream writer over a new file,
// with the write's diagnostics kept in the tree in place of the read's.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "capi/handles.h"
#include "entries/stream_writer.h"
#include "flent/flent_c.h"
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
    tree->diags = static_cast<flent_diag*>(Alloc(count * sizeof(flent_diag)));
    if (tree->diags == nullptr) return false;
    size_t i = 0;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next, ++i)
        tree->diags[i] =
            flent_diag{e->severity, e->code, e->arg1, e->arg2, DiagMessage(e->severity, e->code)};
    tree->diagCount = count;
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
}  // namespace flent::capi

using namespace flent;

flent_status flent_tree_write_file(flent_tree* tree, const char* path, uint16_t variant) {
    if (!capi::Writable(tree, variant) || path == nullptr) return FLENT_E_ARGUMENT;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return FLENT_E_OPEN;
    FLENT_IO io;
    io.Init(file, tree->header[2], variant);
    const bool written = WriteStream(io, tree->header, *tree->root);
    const bool closed = std::fclose(file) == 0;
    const bool cut = io.maxSeverity >= SEV_ERROR;
    const bool kept = capi::KeepDiagnostics(tree, io);
    io.Done();
    if (!written || !closed) return FLENT_E_WRITE;
    if (!kept) return FLENT_E_NO_MEMORY;
    return cut ? FLENT_E_CUT : FLENT_OK;
}

flent_status flent_tree_encoded_size(flent_tree* tree, uint16_t variant, uint64_t* size) {
    if (!capi::Writable(tree, variant) || size == nullptr) return FLENT_E_ARGUMENT;
    *size = capi::STREAM_HEADER_BYTES + static_cast<uint64_t>(tree->root->EncodedSize(variant));
    return FLENT_OK;
}

flent_status flent_tree_write_memory(flent_tree* tree, uint16_t variant, void* buffer, size_t size,
                                     size_t* needed) {
    if (!capi::Writable(tree, variant)) return FLENT_E_ARGUMENT;
    const uint32_t bytes = capi::STREAM_HEADER_BYTES + tree->root->EncodedSize(variant);
    if (needed != nullptr) *needed = bytes;
    if (buffer == nullptr) return size == 0 ? FLENT_OK : FLENT_E_ARGUMENT;
    if (size < bytes) return FLENT_E_BUFFER;
    std::memset(buffer, 0, bytes);
    capi::BufferStream stream(static_cast<uint8_t*>(buffer), bytes);
    FLENT_IO io;
    io.InitUser(&stream, tree->header[2], variant);
    const bool written = WriteStream(io, tree->header, *tree->root);
    const bool cut = io.maxSeverity >= SEV_ERROR;
    const bool kept = capi::KeepDiagnostics(tree, io);
    io.Done();
    if (!written) return FLENT_E_WRITE;
    if (cut) {
        // The size counts a cut entry uncut: the stream ends sooner.
        if (needed != nullptr) *needed = stream.Tell();
    } else if (stream.Tell() != bytes) {
        return FLENT_E_WRITE;  // the measure wrapped at 4 GiB
    }
    if (!kept) return FLENT_E_NO_MEMORY;
    return cut ? FLENT_E_CUT : FLENT_OK;
}
