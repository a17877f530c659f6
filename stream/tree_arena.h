// SPDX-License-Identifier: Apache-2.0
// The storage of a tree the block reader builds: entries and their small
// payloads are carved out of large pieces that belong to the root block and
// go with it, with no size kept per object and nothing freed one by one.
//
// An object carved out of the arena is never freed by itself; destroying such
// an entry runs its destructor only (the entry's `pooled` tells). Its bytes come back
// when the arena goes. Every storage-releasing step of a read (a re-read into
// an earlier entry, a dropped tag-40 member, a temporary of another class)
// thus keeps its bytes until the tree goes; each such object came from input
// bytes of its own, so the arena never holds more than a fixed multiple of
// the input.
//
// Each carve counts as one allocation for the seam's test hooks, which may
// refuse it, so out-of-memory tests see every entry and payload as before.
//
// A large tree writes hundreds of megabytes of fresh memory, and the system
// would fault it in one small page at a time. Carving stops at a limit a
// little ahead of the last carve instead of the piece's end; passing it asks
// the system for the next stretch of the piece in one request
// (platform::PrepareWrites), while the stretch is still small enough that
// the bytes it brings are at hand when the carves reach them.
//
// A host that reads tree after tree would have the system take those pages
// back with every tree and fault them in again for the next one. So a tree's
// pieces go, when it does, to a cache of the thread that destroys it (its
// oldest pieces up to ARENA_CACHE_BYTES; the rest is freed, so that the
// memory a thread holds stays bounded), and the next arena made on that
// thread takes a cached piece of the size it would have asked for before a
// new one: a tree holds the same bytes either way. The cache belongs to its
// thread alone (no lock), a tree may be destroyed on another thread than it
// was read on, and ReleaseCachedStorage, or the thread's end, gives the
// cached pieces back. For the seam's counters a cached piece is given back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace flent {

// Payloads up to this many bytes are carved out of the arena; larger ones
// come from the seam as before (and grow with what the stream delivers).
constexpr size_t ARENA_PAYLOAD_MAX = 1024;

// Pieces double from 4 KiB up to this size and stay there (a carve larger
// than a piece gets one of its own size), so that a tree holds at most about
// one piece more than it carved.
constexpr size_t ARENA_PIECE_MAX = size_t{1} << 20;

// The bytes of released pieces each thread keeps for its next trees.
constexpr size_t ARENA_CACHE_BYTES = size_t{8} << 20;

// Frees the pieces the calling thread keeps for its next trees (see above);
// trees that still live keep theirs. A thread's cache is also freed when the
// thread ends. Cheap when there is nothing to free.
void ReleaseCachedStorage() noexcept;
// Bytes of the pieces the calling thread keeps (for the tests).
size_t CachedStorageBytes() noexcept;

// While one is alive and `on`, trees destroyed on its thread free their
// pieces instead of caching them, and the thread is left no cache to free at
// its end: for code that must keep nothing between calls (the sizes-table
// exports), and for a library that may be unloaded before its callers'
// threads end. Guards nest.
class NoStorageCache {
  public:
    explicit NoStorageCache(bool on = true) noexcept;
    ~NoStorageCache();
    NoStorageCache(const NoStorageCache&) = delete;
    NoStorageCache& operator=(const NoStorageCache&) = delete;

  private:
    bool on_;
};

class TreeArena {
  public:
    // A new arena in a first piece of its own; null when that cannot be had
    // (the reader then allocates every object from the seam).
    static TreeArena* Create() noexcept;
    // Gives back every piece, the arena record with them.
    static void Destroy(TreeArena* arena) noexcept;

    // `size` bytes aligned to `align` (a power of two, at most 16), or null
    // when the test hooks refuse the allocation or no piece can be had.
    void* Allocate(size_t size, size_t align) noexcept {
#if FLENT_ALLOC_HOOKS
        if (!Allowed(size)) return nullptr;
#endif
        const uintptr_t at = (cur_ + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
        if (at >= cur_ && at <= end_ && size <= end_ - at) {
            cur_ = at + size;
            return reinterpret_cast<void*>(at);
        }
        return Grow(size, align);
    }

    // Bytes held in pieces (for the benchmarks and tests).
    size_t HeldBytes() const noexcept {
        return held_;
    }

  private:
    struct Piece;
    TreeArena() = default;
    static bool Allowed(size_t size) noexcept;
    void* Grow(size_t size, size_t align) noexcept;
    // A piece of `size` bytes: a cached one (*reused set) or a new one.
    static void* TakePiece(size_t size, bool* reused) noexcept;

    uintptr_t cur_ = 0;
    uintptr_t end_ = 0;        // carves end here: the prepared part of the piece
    uintptr_t pieceEnd_ = 0;   // the end of the newest piece
    Piece* pieces_ = nullptr;  // newest first
    size_t nextPiece_ = 0;     // size of the next piece to take
    size_t held_ = 0;
};

}  // namespace flent
