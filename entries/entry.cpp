// SPDX-License-Identifier: Apache-2.0
#include "entries/entry.h"

#include <cstring>

#include "base/alloc.h"
#include "entries/member_index.h"
#include "platform/platform.h"

namespace flent {

void* FLENT::operator new(size_t size) noexcept {
    return Alloc(size);
}

void FLENT::operator delete(void* storage) noexcept {
    Free(storage);
}

void FLENT::operator delete(FLENT* p, std::destroying_delete_t) noexcept {
    const bool own = (p->pooled & POOLED_OBJECT) == 0;
    p->~FLENT();
    if (own) Free(p);
}

// ---------------------------------------------------------------- blocks

FLENT_BLK::FLENT_BLK(uint32_t wholeTag, FLENT* parentEntry)
    : FLENT(wholeTag, KIND_BLK, parentEntry),
      first(nullptr),
      last(nullptr),
      userBytes{0, 0, 0, 0, 0, 0, 0, 0},
      blockNumber(0),
      nameLength(0),
      name(nullptr),
      childIndex(nullptr),
      arena(nullptr) {}

namespace {

// A leaf the reader made in its tree's arena, whose payload is there too or
// absent, has nothing to give back: its destructor would only release arena
// storage, which goes with the arena. Skipping it spares a call per entry.
bool NothingToGiveBack(const FLENT* e) {
    if ((e->pooled & POOLED_OBJECT) == 0) return false;
    if ((e->pooled & POOLED_DATA) != 0) return true;
    switch (e->kind) {
        case KIND_INT:
            return static_cast<const FLENT_INT*>(e)->data == nullptr;
        case KIND_LNG:
            return static_cast<const FLENT_LNG*>(e)->data == nullptr;
        case KIND_FLT:
            return static_cast<const FLENT_FLT*>(e)->data == nullptr;
        case KIND_DBL:
            return static_cast<const FLENT_DBL*>(e)->data == nullptr;
        case KIND_STR:
        case KIND_BSTR:
            return static_cast<const FLENT_STR*>(e)->data == nullptr;
        default:
            return false;
    }
}

}  // namespace

FLENT_BLK::~FLENT_BLK() {
    ClearName();
    if (childIndex != nullptr) Free(childIndex);  // plain storage, nothing to destroy
    childIndex = nullptr;
    // Keep the list well formed while children go: first moves on before each
    // child is destroyed.
    while (first != nullptr) {
        FLENT* child = first;
        first = child->next;
        last = child;
        if (!NothingToGiveBack(child)) delete child;
    }
    last = nullptr;
    TreeArena::Destroy(arena);  // every entry in it is gone now
    arena = nullptr;
}

void FLENT_BLK::ClearName() {
    if (name != nullptr) Free(name);
    name = nullptr;
    nameLength = 0;
}

bool FLENT_BLK::SetBlockName(const char* text) {
    // The old name goes whatever happens; it is freed only after the text is
    // copied, so that the block's own name can be passed in.
    int length = platform::TextLength(text);
    if (length > 1023) length = 1023;
    char* storage = nullptr;
    if (length > 0) {
        storage = static_cast<char*>(Alloc(static_cast<size_t>(length) + 1));
        if (storage != nullptr) {
            std::memcpy(storage, text, static_cast<size_t>(length));
            storage[length] = '\0';
        }
    }
    ClearName();
    if (length <= 0) return true;
    if (storage == nullptr) return false;
    name = storage;
    nameLength = static_cast<uint16_t>(length);
    return true;
}

FLENT* FLENT_BLK::Find(uint32_t wantedTag, FLENT_KIND wantedKind) const {
    for (FLENT* child = first; child != nullptr; child = child->next) {
        if (child->tag != wantedTag) continue;
        if (wantedKind == KIND_ANY || child->kind == wantedKind) return child;
        if (wantedKind == KIND_BSTR && child->kind == KIND_STR) return child;
    }
    return nullptr;
}

// ---------------------------------------------------------------- lists

FLENT_BLK_LST::FLENT_BLK_LST(uint32_t wholeTag, FLENT* parentEntry)
    : FLENT(wholeTag, KIND_BLK_LST, parentEntry),
      first(nullptr),
      last(nullptr),
      count(0),
      memberIndex(nullptr),
      memberIndexRefused(false) {}

FLENT_BLK_LST::~FLENT_BLK_LST() {
    FreeMemberIndex(memberIndex);
    memberIndex = nullptr;
    while (first != nullptr) {
        FLENT_BLK* member = first;
        first = static_cast<FLENT_BLK*>(member->next);
        last = member;
        delete member;
    }
    last = nullptr;
}

void FLENT_BLK_LST::Append(FLENT_BLK* member) {
    member->next = nullptr;
    if (last != nullptr) {
        last->next = member;
    } else {
        first = member;
    }
    last = member;
    ++count;
}

// ---------------------------------------------------------------- leaves

template class ArrayEntry<int16_t>;
template class ArrayEntry<int32_t>;
template class ArrayEntry<float>;
template class ArrayEntry<double>;

}  // namespace flent
