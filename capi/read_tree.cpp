// SPDX-License-Identifier: Apache-2.0
#include "capi/read_tree.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_order.h"
#include "entries/block_reader.h"
#include "entries/read_stream.h"
#include "platform/platform.h"
#include "stream/backends.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"
#include "stream/header_codec.h"
#include "stream/tree_arena.h"

namespace flent::capi {
namespace {

// Why the header read of a stream found no root.
int HeaderRefusal(const StreamRead& read) {
    if (read.magicBytes == 0) return FLENT_REFUSAL_EMPTY;
    if (read.magicBytes == 4 && read.magic - FLENT_MAGIC > 2) return FLENT_REFUSAL_FOREIGN_MAGIC;
    // A read that came up short sets the flag; a whole root word that opens
    // no block does not.
    if (read.magicBytes < 4 || read.failed) return FLENT_REFUSAL_SHORT;
    return FLENT_REFUSAL_NOT_A_BLOCK;
}

// Why OpenSharedRead refused a path, from the errno it left.
int OpenRefusal(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FLENT_REFUSAL_NO_FILE;
        case EACCES:
        case EPERM:
            return FLENT_REFUSAL_NO_ACCESS;
        case EISDIR:
            return FLENT_REFUSAL_DIRECTORY;
        case ENXIO:
            return FLENT_REFUSAL_NOT_REGULAR;
        default:
            return FLENT_REFUSAL_OPEN_FAILED;
    }
}

flent_tree* NewTree(uint16_t variant) {
    auto* tree = New<flent_tree>();
    if (tree != nullptr) *tree = flent_tree{nullptr, variant, false, {}, nullptr, 0};
    return tree;
}

// Reads the stream `io` is bound to from its first byte and moves
// everything into a new tree. The context is torn down by the caller.
flent_status Finish(FLENT_IO& io, uint32_t flags, flent_tree** out) {
    flent_tree* tree = NewTree(0xFFFF);
    if (tree == nullptr) return FLENT_E_NO_MEMORY;

    // A complete read takes the root in nested mode, which passes none of its
    // own entries over.
    ReadStreamOptions options;
    options.deferBlob = (flags & FLENT_READ_DEFER_BLOB) != 0;
    options.mode = (flags & FLENT_READ_ROOT_MODE) != 0 ? READ_ROOT : READ_NESTED;
    const StreamRead read = ReadStream(io, options);
    tree->variant = read.variant;
    if (read.noStorage) {
        FreeTree(tree);
        return FLENT_E_NO_MEMORY;
    }
    tree->root = read.root;
    flent_status status = FLENT_OK;
    if (read.root == nullptr) {
        status = FLENT_E_NOT_STREAM;
        tree->refusal = HeaderRefusal(read);
    }
    std::memcpy(tree->header, read.header, sizeof read.header);
    tree->failed = io.failed || status != FLENT_OK;
    tree->maxSeverity = io.maxSeverity;

    size_t count = 0;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
        ++count;
    if (count != 0) {
        tree->diags = static_cast<flent_diag*>(Alloc(DiagStorageSize(count)));
        if (tree->diags == nullptr) {
            FreeTree(tree);
            return FLENT_E_NO_MEMORY;
        }
        tree->diagCount = count;
        uint64_t* const offsets = DiagOffsets(tree);
        size_t i = 0;
        for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next, ++i) {
            tree->diags[i] = flent_diag{e->severity, e->code, e->arg1, e->arg2,
                                        DiagMessage(e->severity, e->code)};
            offsets[i] = e->offset;
        }
    }
    *out = tree;
    return status;
}

// The caller's read function as a stream object: every read is met in full
// or fails, as a memory buffer's are; seeks go forward only, by reading.
class CallbackStream final : public FLENT_USTRM {
  public:
    CallbackStream(flent_read_fn read, void* user) : read_(read), user_(user) {}

    // Up to n bytes, fewer only where the stream ends.
    size_t Take(void* dst, size_t n) {
        auto* out = static_cast<unsigned char*>(dst);
        size_t done = 0;
        while (done < n && !ended_) {
            size_t got = read_(user_, out + done, n - done);
            if (got > n - done) got = n - done;  // more than asked is not believed
            if (got == 0) ended_ = true;
            done += got;
        }
        pos_ += done;
        return done;
    }

    uint32_t Tell() override {
        return pos_ > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(pos_);
    }
    // Forward only; past the end it succeeds, as a memory buffer's seek
    // does, and the next read then finds nothing.
    int Seek(int32_t offset, int origin) override {
        uint64_t target = 0;
        if (origin == 1 && offset >= 0) {
            target = pos_ + static_cast<uint64_t>(offset);
        } else if (origin == 0 && offset >= 0 && static_cast<uint64_t>(offset) >= pos_) {
            target = static_cast<uint64_t>(offset);
        } else {
            return -1;  // backwards, or from an end not known
        }
        unsigned char scratch[4096];
        while (pos_ < target && !ended_) {
            const uint64_t want = target - pos_;
            Take(scratch, want < sizeof scratch ? static_cast<size_t>(want) : sizeof scratch);
        }
        pos_ = target;
        return 0;
    }
    bool Read(void* dst, uint32_t n) override { return Take(dst, n) == n; }
    bool Write(const void*, uint32_t) override { return false; }

  private:
    flent_read_fn read_;
    void* user_;
    uint64_t pos_ = 0;
    bool ended_ = false;
};

}  // namespace

flent_status ReadTreeFile(const char* path, uint32_t flags, flent_tree** tree) {
    if (tree == nullptr) return FLENT_E_ARGUMENT;
    *tree = nullptr;
    if (path == nullptr || (flags & ~READ_FLAGS_KNOWN) != 0) return FLENT_E_ARGUMENT;
    errno = 0;
    FILE* file = platform::OpenSharedRead(path);
    if (file == nullptr) {
        const int refusal = OpenRefusal(errno);
        if ((flags & FLENT_READ_TREE_ALWAYS) == 0) return FLENT_E_OPEN;
        flent_tree* refused = NewTree(0xFFFF);
        if (refused == nullptr) return FLENT_E_NO_MEMORY;
        refused->failed = true;
        refused->refusal = refusal;
        *tree = refused;
        return FLENT_E_OPEN;
    }
    const flent_status status = ReadTreeStdio(file, flags, tree);
    std::fclose(file);
    return status;
}

flent_status ReadTreeStdio(FILE* file, uint32_t flags, flent_tree** tree) {
    FLENT_IO io;
    io.Init(file, 0, 0);
    const flent_status status = Finish(io, flags, tree);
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
    FLENT_IO io;
    io.InitFlat(buf, 0, 0);  // the context owns the buffer from here
    const flent_status status = Finish(io, flags, tree);
    io.Done();
    return status;
}

flent_status ReadTreeCallback(flent_read_fn read, void* user, uint32_t flags, flent_tree** tree) {
    if (tree == nullptr) return FLENT_E_ARGUMENT;
    *tree = nullptr;
    if (read == nullptr || (flags & ~READ_FLAGS_KNOWN) != 0) return FLENT_E_ARGUMENT;
    CallbackStream stream(read, user);
    FLENT_IO io;
    io.InitUser(&stream, 0, 0);
    const flent_status status = Finish(io, flags, tree);
    io.Done();
    return status;
}

void FreeTree(flent_tree* tree) {
    if (tree == nullptr) return;
    // A DLL the host may unload leaves no storage kept for the thread.
    const NoStorageCache guard(!platform::ThreadExitSurvivesUnload());
    delete tree->root;
    Free(tree->diags);
    Delete(tree);
}

}  // namespace flent::capi
