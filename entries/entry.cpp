#include "entries/entry.h"

#include <cstring>

#include "entries/member_index.h"
#include "platform/platform.h"
#include "stream/alloc.h"

namespace flent {

void* FLENT::operator new(size_t size) noexcept {
    return FlentAlloc(size);
}

void FLENT::operator delete(void* p) noexcept {
    FlentFree(p);
}

void FLENT::operator delete(FLENT* p, std::destroying_delete_t) noexcept {
    const bool own = (p->pooled & POOLED_OBJECT) == 0;
    p->~FLENT();
    if (own) FlentFree(p);
}

// ---------------------------------------------------------------- blocks

FLENT_BLK::FLENT_BLK(uint32_t t, FLENT* p)
    : FLENT(t, KIND_BLK, p),
      first(nullptr),
      last(nullptr),
      userBytes{0, 0, 0, 0, 0, 0, 0, 0},
      blockNumber(0),
      nameLength(0),
      name(nullptr),
      childIndex(nullptr),
      arena(nullptr) {}

FLENT_BLK::~FLENT_BLK() {
    ClearName();
    if (childIndex != nullptr) FlentFree(childIndex);  // plain storage, nothing to destroy
    childIndex = nullptr;
    // Keep the list well formed while children go: first moves on before each
    // child is destroyed.
    while (first != nullptr) {
        FLENT* child = first;
        first = child->next;
        last = child;
        delete child;
    }
    last = nullptr;
    FlentArena::Destroy(arena);  // every entry in it is gone now
    arena = nullptr;
}

void FLENT_BLK::ClearName() {
    if (name != nullptr) FlentFree(name);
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
        storage = static_cast<char*>(FlentAlloc(static_cast<size_t>(length) + 1));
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

FLENT* FLENT_BLK::Find(uint32_t t, FLENT_KIND k) const {
    for (FLENT* child = first; child != nullptr; child = child->next) {
        if (child->tag != t) continue;
        if (k == KIND_ANY || child->kind == k) return child;
        if (k == KIND_BSTR && child->kind == KIND_STR) return child;
    }
    return nullptr;
}

void FLENT_BLK::Append(FLENT* child) {
    child->next = nullptr;
    if (last != nullptr) {
        last->next = child;
    } else {
        first = child;
    }
    last = child;
}

// ---------------------------------------------------------------- lists

FLENT_BLK_LST::FLENT_BLK_LST(uint32_t t, FLENT* p)
    : FLENT(t, KIND_BLK_LST, p),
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

template <class T>
void FlentArray<T>::ReleaseData() {
    // Arena storage stays with the tree; most entries hold nothing yet.
    if (data != nullptr && (pooled & POOLED_DATA) == 0) FlentFree(data);
    pooled &= static_cast<uint8_t>(~POOLED_DATA);
    data = nullptr;
}

template class FlentArray<int16_t>;
template class FlentArray<int32_t>;
template class FlentArray<float>;
template class FlentArray<double>;

void FLENT_STR::ReleaseData() {
    if (data != nullptr && (pooled & POOLED_DATA) == 0) FlentFree(data);
    pooled &= static_cast<uint8_t>(~POOLED_DATA);
    data = nullptr;
}

}  // namespace flent
