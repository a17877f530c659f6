// SPDX-License-Identifier: Apache-2.0
#include "capi/read_tree.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_order.h"
#include "entries/block_reader.h"
#include "platform/platform.h"
#include "stream/backends.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"

namespace flent::capi {
namespace {

// The low half of the magic word minus 0x54DC; the upper half is not
// examined, and a stream shorter than the word gives 0xFFFF.
uint16_t VariantOf(const unsigned char* magic, size_t got) {
    if (got < 4) return 0xFFFF;
    return static_cast<uint16_t>(LoadLE16(magic) - 0x54DC);
}

// Reads header and root block from `io`, which stands after the magic word,
// and moves everything into a new tree. The context is torn down by the
// caller.
flent_status Finish(FLENT_IO& io, uint16_t variant, uint32_t flags, flent_tree** out) {
    auto* tree = New<flent_tree>();
    if (tree == nullptr) return FLENT_E_NO_MEMORY;
    *tree = flent_tree{nullptr, variant, false, {}, nullptr, 0};

    // A blob is deferred only while blobPos is negative; a complete read
    // takes the root in nested mode, which passes none of its own entries over.
    if ((flags & FLENT_READ_DEFER_BLOB) == 0) io.blobPos = 0;
    const int mode = (flags & FLENT_READ_ROOT_MODE) != 0 ? READ_ROOT : READ_NESTED;
    flent_status status = FLENT_OK;
    uint32_t rootWord = 0;
    if (io.ReadFileHeader(&rootWord, true)) {
        tree->root = new FLENT_BLK(io.HeaderTag(rootWord), nullptr);
        if (tree->root == nullptr) {
            FreeTree(tree);
            return FLENT_E_NO_MEMORY;
        }
        ReadBlockBody(tree->root, io, mode);
    } else {
        status = FLENT_E_NOT_STREAM;
    }
    const uint32_t words[6] = {io.headerWords[0], io.headerWords[1], io.key,
                               io.headerWords[2], io.headerWords[3], io.headerWords[4]};
    std::memcpy(tree->header, words, sizeof words);
    tree->failed = io.failed || status != FLENT_OK;

    size_t count = 0;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
        ++count;
    if (count != 0) {
        tree->diags = static_cast<flent_diag*>(Alloc(count * sizeof(flent_diag)));
        if (tree->diags == nullptr) {
            FreeTree(tree);
            return FLENT_E_NO_MEMORY;
        }
        size_t i = 0;
        for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next, ++i)
            tree->diags[i] = flent_diag{e->severity, e->code, e->arg1, e->arg2,
                                        DiagMessage(e->severity, e->code)};
        tree->diagCount = count;
    }
    *out = tree;
    return status;
}

}  // namespace

flent_status ReadTreeFile(const char* path, uint32_t flags, flent_tree** tree) {
    if (tree == nullptr) return FLENT_E_ARGUMENT;
    *tree = nullptr;
    if (path == nullptr || (flags & ~READ_FLAGS_KNOWN) != 0) return FLENT_E_ARGUMENT;
    FILE* file = platform::OpenSharedRead(path);
    if (file == nullptr) return FLENT_E_OPEN;
    unsigned char magic[4];
    const size_t got = std::fread(magic, 1, sizeof magic, file);
    const uint16_t variant = VariantOf(magic, got);
    FLENT_IO io;
    io.Init(file, 0, variant);
    const flent_status status = Finish(io, variant, flags, tree);
    std::fclose(file);
    io.Done();
    return status;
}

flent_status ReadTreeMemory(const void* bytes, size_t size, uint32_t flags, flent_tree** tree) {
    if (tree == nullptr) return FLENT_E_ARGUMENT;
    *tree = nullptr;
    if ((bytes == nullptr && size != 0) || size > UINT32_MAX || (flags & ~READ_FLAGS_KNOWN) != 0)
        return FLENT_E_ARGUMENT;
    FLENT_MBUF* buf = NewFlatBuf(bytes, static_cast<uint32_t>(size));
    if (buf == nullptr) return FLENT_E_NO_MEMORY;
    const size_t got = size < 4 ? size : 4;
    const uint16_t variant = VariantOf(buf->data, got);
    buf->pos = static_cast<uint32_t>(got);
    FLENT_IO io;
    io.InitFlat(buf, 0, variant);  // the context owns the buffer from here
    const flent_status status = Finish(io, variant, flags, tree);
    io.Done();
    return status;
}

void FreeTree(flent_tree* tree) {
    if (tree == nullptr) return;
    delete tree->root;
    Free(tree->diags);
    Delete(tree);
}

}  // namespace flent::capi
