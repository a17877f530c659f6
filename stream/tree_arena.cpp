// SPDX-License-Identifier: Apache-2.0
#include "stream/tree_arena.h"

#include <cstring>
#include <new>

#include "base/alloc.h"
#include "platform/platform.h"

namespace flent {
namespace {

// Pieces double from FIRST_PIECE up to ARENA_PIECE_MAX: a small tree holds
// little, a large one takes few pieces.
constexpr size_t FIRST_PIECE = 4096;
// The stretch of a piece prepared at a time: a few small pages, well inside
// the caches.
constexpr size_t PREPARE_STEP = 128 * 1024;
constexpr uintptr_t PAGE = 4096;

uintptr_t AlignUp(uintptr_t p, size_t align) {
    return (p + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
}

// At most this many pieces are cached: looking one up stays a short scan.
constexpr uint32_t CACHE_SLOTS = 32;

// The pieces a thread keeps for its next trees. Trivially destructible, so
// that it can still be read while the thread's other objects are destroyed
// at its end (a tree destroyed then frees its pieces at once).
struct PieceCache {
    void* pieces[CACHE_SLOTS];
    size_t sizes[CACHE_SLOTS];
    uint32_t count;
    size_t bytes;
    uint32_t off;  // NoStorageCache guards alive on the thread
    bool closed;   // the thread is ending
};
thread_local PieceCache t_cache;

// Frees the cache when its thread ends; made on the thread's first cached piece.
struct CacheOwner {
    bool armed = false;
    ~CacheOwner() {
        ReleaseCachedStorage();
        t_cache.closed = true;
    }
};
thread_local CacheOwner t_owner;

// Keeps a released piece for the next tree on this thread, when the cache has
// room; false when the piece is to be freed.
bool KeepPiece(void* piece, size_t size) noexcept {
    PieceCache& c = t_cache;
    // Checked before t_owner is touched: a thread under a guard registers
    // nothing to run at its end.
    if (c.off != 0 || c.closed || size > ARENA_PIECE_MAX || c.count == CACHE_SLOTS ||
        size > ARENA_CACHE_BYTES - c.bytes)
        return false;
    t_owner.armed = true;  // registers the destructor that frees the cache
    SetBulkAside(piece, size);
    c.pieces[c.count] = piece;
    c.sizes[c.count] = size;
    ++c.count;
    c.bytes += size;
    return true;
}

}  // namespace

NoStorageCache::NoStorageCache(bool on) noexcept : on_(on) {
    if (on_) ++t_cache.off;
}

NoStorageCache::~NoStorageCache() {
    if (on_) --t_cache.off;
}

void ReleaseCachedStorage() noexcept {
    PieceCache& c = t_cache;
    for (uint32_t i = 0; i < c.count; ++i)
        FreeBulkAside(c.pieces[i], c.sizes[i]);
    c.count = 0;
    c.bytes = 0;
}

size_t CachedStorageBytes() noexcept {
    return t_cache.bytes;
}

// Only a piece of the very size asked for is taken, so that a tree holds the
// same bytes whether its pieces are new or cached.
void* TreeArena::TakePiece(size_t size, bool* reused) noexcept {
    PieceCache& c = t_cache;
    for (uint32_t i = c.count; i-- > 0;) {
        if (c.sizes[i] != size) continue;
        void* piece = c.pieces[i];
        --c.count;
        c.pieces[i] = c.pieces[c.count];
        c.sizes[i] = c.sizes[c.count];
        c.bytes -= size;
        TakeBulkBack(piece, size);
#if FLENT_ALLOC_HOOKS
        // The tests' copy of the engine: nothing may rely on what the piece
        // held before, nor on the zeros of pages new from the system.
        std::memset(piece, 0xA5, size);
#endif
        *reused = true;
        return piece;
    }
    *reused = false;
    return AllocBulk(size);
}

struct TreeArena::Piece {
    Piece* next;
    size_t size;  // bytes of the piece, this header included
};

TreeArena* TreeArena::Create() noexcept {
    bool reused = false;
    void* raw = TakePiece(FIRST_PIECE, &reused);
    if (raw == nullptr) return nullptr;
    auto* piece = static_cast<Piece*>(raw);
    piece->next = nullptr;
    piece->size = FIRST_PIECE;
    // The arena record sits in its first piece, after the piece header.
    auto* arena = ::new (static_cast<void*>(piece + 1)) TreeArena();
    arena->pieces_ = piece;
    arena->cur_ = reinterpret_cast<uintptr_t>(arena + 1);
    arena->end_ = reinterpret_cast<uintptr_t>(raw) + FIRST_PIECE;
    arena->pieceEnd_ = arena->end_;
    arena->nextPiece_ = FIRST_PIECE * 2;
    arena->held_ = FIRST_PIECE;
    return arena;
}

void TreeArena::Destroy(TreeArena* arena) noexcept {
    if (arena == nullptr) return;
    Piece* p = arena->pieces_;
    // The oldest pieces are kept, as many as the cache has room for: the
    // newest lie where the heap ends, and with them freed the C library can
    // give the end of the heap back; keeping them would hold the whole tree.
    size_t older = arena->held_;  // bytes of this piece and the older ones
    const size_t room = ARENA_CACHE_BYTES - t_cache.bytes;
    arena->~TreeArena();
    while (p != nullptr) {
        Piece* next = p->next;
        const size_t size = p->size;
        if (older > room || !KeepPiece(p, size)) FreeBulk(p, size);
        older -= size;
        p = next;
    }
}

bool TreeArena::Allowed(size_t size) noexcept {
    return AllocAllowed(size);
}

void* TreeArena::Grow(size_t size, size_t align) noexcept {
    // Room left in the piece past the prepared part: prepare the next stretch,
    // ending on a page boundary so that the stretches meet in whole pages.
    if (end_ < pieceEnd_) {
        const uintptr_t at = AlignUp(cur_, align);
        if (at >= cur_ && at <= pieceEnd_ && size <= pieceEnd_ - at) {
            uintptr_t limit = (end_ + PREPARE_STEP) & ~(PAGE - 1);
            if (limit < at + size) limit = at + size;
            if (limit > pieceEnd_ || limit < end_) limit = pieceEnd_;
            platform::PrepareWrites(reinterpret_cast<void*>(end_), limit - end_);
            end_ = limit;
            cur_ = at + size;
            return reinterpret_cast<void*>(at);
        }
    }
    const size_t header = (sizeof(Piece) + 15) & ~size_t{15};
    if (size > SIZE_MAX / 2 - header) return nullptr;
    size_t want = nextPiece_;
    while (want < header + size + align)
        want *= 2;
    bool reused = false;
    void* raw = TakePiece(want, &reused);
    if (raw == nullptr) return nullptr;
    auto* piece = static_cast<Piece*>(raw);
    piece->next = pieces_;
    piece->size = want;
    pieces_ = piece;
    held_ += want;
    if (nextPiece_ < ARENA_PIECE_MAX) nextPiece_ *= 2;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    pieceEnd_ = begin + want;
    const uintptr_t at = AlignUp(begin + header, align);
    cur_ = at + size;
    if (reused) {
        // Its pages are at hand already: nothing to prepare.
        end_ = pieceEnd_;
        return reinterpret_cast<void*>(at);
    }
    // The first stretch holds this carve; a small piece is prepared whole.
    uintptr_t limit = (begin + PREPARE_STEP) & ~(PAGE - 1);
    if (limit < cur_) limit = cur_;
    if (limit > pieceEnd_ || limit < begin) limit = pieceEnd_;
    end_ = limit;
    platform::PrepareWrites(raw, end_ - begin);
    return reinterpret_cast<void*>(at);
}

}  // namespace flent
