// SPDX-License-Identifier: Apache-2.0
#include "capi/read_tree.h"

#include <cerrno>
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
#include "stream/header_codec.h"

namespace flent::capi {
namespace {

// The first bytes of a stream, up to the magic word, as they were read.
struct Magic {
    unsigned char bytes[4];
    size_t got;
};

// The low half of the magic word minus 0x54DC; the upper half is not
// examined, and a stream shorter than the word gives 0xFFFF.
uint16_t VariantOf(const Magic& magic) {
    if (magic.got < 4) return 0xFFFF;
    return static_cast<uint16_t>(LoadLE16(magic.bytes) - 0x54DC);
}

// Why the header read of a stream that begins with `magic` found no root.
int HeaderRefusal(const Magic& magic, const FLENT_IO& io) {
    if (magic.got == 0) return FLENT_REFUSAL_EMPTY;
    if (magic.got == 4 && LoadLE32(magic.bytes) - FLENT_MAGIC > 2)
        return FLENT_REFUSAL_FOREIGN_MAGIC;
    // A read that came up short sets the flag; a whole root word that opens
    // no block does not.
    if (magic.got < 4 || io.failed) return FLENT_REFUSAL_SHORT;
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

// Reads header and root block from `io`, which stands after the magic word,
// and moves everything into a new tree. The context is torn down by the
// caller.
flent_status Finish(FLENT_IO& io, const Magic& magic, uint32_t flags, flent_tree** out) {
    flent_tree* tree = NewTree(VariantOf(magic));
    if (tree == nullptr) return FLENT_E_NO_MEMORY;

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
        tree->refusal = HeaderRefusal(magic, io);
    }
    const uint32_t words[6] = {io.headerWords[0], io.headerWords[1], io.key,
                               io.headerWords[2], io.headerWords[3], io.headerWords[4]};
    std::memcpy(tree->header, words, sizeof words);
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
    Magic magic{};
    magic.got = std::fread(magic.bytes, 1, sizeof magic.bytes, file);
    FLENT_IO io;
    io.Init(file, 0, VariantOf(magic));
    const flent_status status = Finish(io, magic, flags, tree);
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
    Magic magic{};
    magic.got = size < 4 ? size : 4;
    if (magic.got != 0) std::memcpy(magic.bytes, buf->data, magic.got);
    buf->pos = static_cast<uint32_t>(magic.got);
    FLENT_IO io;
    io.InitFlat(buf, 0, VariantOf(magic));  // the context owns the buffer from here
    const flent_status status = Finish(io, magic, flags, tree);
    io.Done();
    return status;
}

flent_status ReadTreeCallback(flent_read_fn read, void* user, uint32_t flags, flent_tree** tree) {
    if (tree == nullptr) return FLENT_E_ARGUMENT;
    *tree = nullptr;
    if (read == nullptr || (flags & ~READ_FLAGS_KNOWN) != 0) return FLENT_E_ARGUMENT;
    CallbackStream stream(read, user);
    Magic magic{};
    magic.got = stream.Take(magic.bytes, sizeof magic.bytes);
    FLENT_IO io;
    io.InitUser(&stream, 0, VariantOf(magic));
    const flent_status status = Finish(io, magic, flags, tree);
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
