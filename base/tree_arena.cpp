// SPDX-License-Identifier: Apache-2.0
#include "base/tree_arena.h"

#include <new>

#include "base/alloc.h"

namespace flent {
namespace {

// Pieces double from FIRST_PIECE up to LARGEST_PIECE: a small tree holds
// little, a large one takes few pieces.
constexpr size_t FIRST_PIECE = 4096;
constexpr size_t LARGEST_PIECE = size_t{1} << 20;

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
    if (nextPiece_ < LARGEST_PIECE) nextPiece_ *= 2;
    cur_ = reinterpret_cast<uintptr_t>(raw) + header;
    end_ = reinterpret_cast<uintptr_t>(raw) + want;
    const uintptr_t at = (cur_ + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
    cur_ = at + size;
    return reinterpret_cast<void*>(at);
}

}  // namespace flent
