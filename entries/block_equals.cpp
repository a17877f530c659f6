// SPDX-License-Identifier: Apache-2.0
// Deep structural equality of blocks, as the distinct list uses it.
//
// Children are compared pairwise while both blocks have one, so a block whose
// children are the first children of another (all else equal) is equal to it.
// Floats and doubles compare as numbers: a NaN equals nothing and +0.0 equals
// -0.0. A string and a blob are never equal: their kinds differ.
//
// The recursion follows the tree, whose depth the reader bounds.
#include <cstring>

#include "entries/entry.h"

namespace flent {
namespace {

// Storage may be absent (an empty entry, or a blob that only reserves room):
// two absent buffers are equal, an absent one never equals a present one.
bool SameBytes(const void* a, const void* b, size_t n) {
    if (n == 0) return true;
    if (a == nullptr || b == nullptr) return a == b;
    return std::memcmp(a, b, n) == 0;
}

template <class T>
bool SameIntegers(const FLENT* x, const FLENT* y) {
    const auto* a = static_cast<const T*>(x);
    const auto* b = static_cast<const T*>(y);
    return a->count == b->count && SameBytes(a->data, b->data, size_t{a->count} * sizeof(*a->data));
}

template <class T>
bool SameNumbers(const FLENT* x, const FLENT* y) {
    const auto* a = static_cast<const T*>(x);
    const auto* b = static_cast<const T*>(y);
    if (a->count != b->count) return false;
    if (a->count == 0) return true;
    if (a->data == nullptr || b->data == nullptr) return a->data == b->data;
    for (uint32_t i = 0; i < a->count; ++i) {
        if (!(a->data[i] == b->data[i])) return false;
    }
    return true;
}

bool SameLists(const FLENT_BLK_LST* a, const FLENT_BLK_LST* b) {
    if (a->count != b->count) return false;
    const FLENT_BLK* m = a->first;
    const FLENT_BLK* n = b->first;
    for (; m != nullptr && n != nullptr;
         m = static_cast<const FLENT_BLK*>(m->next), n = static_cast<const FLENT_BLK*>(n->next)) {
        if (!m->Equals(*n)) return false;
    }
    return true;
}

bool SameChild(const FLENT* a, const FLENT* b) {
    if (a->tag != b->tag || a->kind != b->kind) return false;
    switch (a->kind) {
        case KIND_INT:
            return SameIntegers<FLENT_INT>(a, b);
        case KIND_LNG:
            return SameIntegers<FLENT_LNG>(a, b);
        case KIND_FLT:
            return SameNumbers<FLENT_FLT>(a, b);
        case KIND_DBL:
            return SameNumbers<FLENT_DBL>(a, b);
        case KIND_STR:
        case KIND_BSTR: {
            const auto* s = static_cast<const FLENT_STR*>(a);
            const auto* t = static_cast<const FLENT_STR*>(b);
            return s->length == t->length && SameBytes(s->data, t->data, s->length);
        }
        case KIND_BLK:
            return static_cast<const FLENT_BLK*>(a)->Equals(*static_cast<const FLENT_BLK*>(b));
        case KIND_BLK_LST:
            return SameLists(static_cast<const FLENT_BLK_LST*>(a),
                             static_cast<const FLENT_BLK_LST*>(b));
        default:
            return false;  // no entry of the engine has another kind
    }
}

}  // namespace

bool FLENT_BLK::Equals(const FLENT_BLK& other) const {
    if (tag != other.tag || kind != other.kind || blockNumber != other.blockNumber ||
        nameLength != other.nameLength) {
        return false;
    }
    if (!SameBytes(name, other.name, nameLength)) return false;
    if (std::memcmp(userBytes, other.userBytes, sizeof userBytes) != 0) return false;
    const FLENT* a = first;
    const FLENT* b = other.first;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (!SameChild(a, b)) return false;
    }
    return true;
}

}  // namespace flent
