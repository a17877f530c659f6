// SPDX-License-Identifier: Apache-2.0
// Deep structural equality of blocks, as the distinct list uses it.
//
// Children are compared pairwise while both blocks have one, so a block whose
// children are the first children of another (all else equal) is equal to it.
// Floats and doubles compare as numbers: a NaN equals nothing and +0.0 equals
// -0.0. A string and a blob are never equal: their kinds differ.
//
// The recursion follows the tree, whose depth the reader bounds. Steps are
// counted on the way, one per block, per child pair and per 64 bytes of
// element data, so that a caller can bound what its comparing costs.
#include "entries/block_equals.h"

#include <cstring>

namespace flent {
namespace {

// Storage may be absent (an empty entry, or a blob that only reserves room):
// two absent buffers are equal, an absent one never equals a present one.
bool SameBytes(const void* a, const void* b, size_t n) {
    if (n == 0) return true;
    if (a == nullptr || b == nullptr) return a == b;
    return std::memcmp(a, b, n) == 0;
}

// Element data of `bytes` bytes about to be compared.
void CountData(uint64_t bytes, uint64_t* steps) {
    *steps += bytes >> 6;
}

template <class T>
bool SameIntegers(const FLENT* x, const FLENT* y, uint64_t* steps) {
    const auto* a = static_cast<const T*>(x);
    const auto* b = static_cast<const T*>(y);
    if (a->count != b->count) return false;
    const size_t bytes = size_t{a->count} * sizeof(*a->data);
    CountData(bytes, steps);
    return SameBytes(a->data, b->data, bytes);
}

template <class T>
bool SameNumbers(const FLENT* x, const FLENT* y, uint64_t* steps) {
    const auto* a = static_cast<const T*>(x);
    const auto* b = static_cast<const T*>(y);
    if (a->count != b->count) return false;
    if (a->count == 0) return true;
    CountData(uint64_t{a->count} * sizeof(*a->data), steps);
    if (a->data == nullptr || b->data == nullptr) return a->data == b->data;
    for (uint32_t i = 0; i < a->count; ++i) {
        if (!(a->data[i] == b->data[i])) return false;
    }
    return true;
}

bool SameLists(const FLENT_BLK_LST* a, const FLENT_BLK_LST* b, uint64_t* steps) {
    if (a->count != b->count) return false;
    const FLENT_BLK* m = a->first;
    const FLENT_BLK* n = b->first;
    for (; m != nullptr && n != nullptr;
         m = static_cast<const FLENT_BLK*>(m->next), n = static_cast<const FLENT_BLK*>(n->next)) {
        if (!BlocksEqual(*m, *n, steps)) return false;
    }
    return true;
}

bool SameChild(const FLENT* a, const FLENT* b, uint64_t* steps) {
    ++*steps;
    if (a->tag != b->tag || a->kind != b->kind) return false;
    switch (a->kind) {
        case KIND_INT:
            return SameIntegers<FLENT_INT>(a, b, steps);
        case KIND_LNG:
            return SameIntegers<FLENT_LNG>(a, b, steps);
        case KIND_FLT:
            return SameNumbers<FLENT_FLT>(a, b, steps);
        case KIND_DBL:
            return SameNumbers<FLENT_DBL>(a, b, steps);
        case KIND_STR:
        case KIND_BSTR: {
            const auto* s = static_cast<const FLENT_STR*>(a);
            const auto* t = static_cast<const FLENT_STR*>(b);
            if (s->length != t->length) return false;
            CountData(s->length, steps);
            return SameBytes(s->data, t->data, s->length);
        }
        case KIND_BLK:
            return BlocksEqual(*static_cast<const FLENT_BLK*>(a), *static_cast<const FLENT_BLK*>(b),
                               steps);
        case KIND_BLK_LST:
            return SameLists(static_cast<const FLENT_BLK_LST*>(a),
                             static_cast<const FLENT_BLK_LST*>(b), steps);
        default:
            return false;  // no entry of the engine has another kind
    }
}

}  // namespace

bool BlocksEqual(const FLENT_BLK& x, const FLENT_BLK& y, uint64_t* steps) {
    ++*steps;
    if (x.tag != y.tag || x.kind != y.kind || x.blockNumber != y.blockNumber ||
        x.nameLength != y.nameLength) {
        return false;
    }
    if (!SameBytes(x.name, y.name, x.nameLength)) return false;
    if (std::memcmp(x.userBytes, y.userBytes, sizeof x.userBytes) != 0) return false;
    const FLENT* a = x.first;
    const FLENT* b = y.first;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (!SameChild(a, b, steps)) return false;
    }
    return true;
}

bool FLENT_BLK::Equals(const FLENT_BLK& other) const {
    uint64_t steps = 0;
    return BlocksEqual(*this, other, &steps);
}

}  // namespace flent
