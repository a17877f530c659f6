// SPDX-License-Identifier: Apache-2.0
#include "stream/tree_arena.h"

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

}  // namespace

struct TreeArena::Piece {
    Piece* next;
    size_t size;  // bytes of the piece, this header included
};

TreeArena* TreeArena::Create() noexcept {
    void* raw = AllocBulk(FIRST_PIECE);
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
    arena->~TreeArena();
    while (p != nullptr) {
        Piece* next = p->next;
        FreeBulk(p, p->size);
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
    void* raw = AllocBulk(want);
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
    // The first stretch holds this carve; a small piece is prepared whole.
    uintptr_t limit = (begin + PREPARE_STEP) & ~(PAGE - 1);
    if (limit < cur_) limit = cur_;
    if (limit > pieceEnd_ || limit < begin) limit = pieceEnd_;
    end_ = limit;
    platform::PrepareWrites(raw, end_ - begin);
    return reinterpret_cast<void*>(at);
}

}  // namespace flent
