// SPDX-License-Identifier: Apache-2.0
#include "entries/member_index.h"

#include <bit>
#include <cstring>

#include "base/alloc.h"

namespace flent {
namespace {

// ------------------------------------------------------------ hashing

uint64_t Fmix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

uint64_t Step(uint64_t h, uint64_t v) {
    return Fmix(h * 0x9E3779B97F4A7C15ull + v + 0x632BE59BD9B4E019ull);
}

uint64_t HashBytes(const void* p, size_t n, uint64_t h) {
    const auto* b = static_cast<const uint8_t*>(p);
    h = Step(h, n);
    for (; n >= 8; n -= 8, b += 8) {
        uint64_t w;
        std::memcpy(&w, b, 8);
        h = Step(h, w);
    }
    if (n > 0) {
        uint64_t w = 0;
        std::memcpy(&w, b, n);
        h = Step(h, w);
    }
    return h;
}

// Storage may be absent: absent equals absent only, so it gets a mark of its own.
uint64_t HashStorage(const void* data, size_t bytes, uint64_t h) {
    if (bytes == 0) return h;
    if (data == nullptr) return Step(h, 0xA5);
    return HashBytes(data, bytes, Step(h, 0x5A));
}

// What two blocks must share before any child is compared.
uint64_t BlockHeaderHash(const FLENT_BLK& b) {
    uint64_t h = Step(b.tag, b.kind);
    h = Step(h, b.blockNumber);
    h = HashStorage(b.name, b.nameLength, Step(h, b.nameLength));
    uint64_t user;
    static_assert(sizeof user == sizeof b.userBytes);
    std::memcpy(&user, b.userBytes, sizeof user);
    return Step(h, user);
}

// A child's comparison key; `matchable` false when the child equals nothing
// (a NaN element), so no prefix through it can match.
struct ChildKey {
    uint64_t hash;
    bool matchable;
};

template <class T>
ChildKey IntegerKey(const FLENT* c, uint64_t h) {
    const auto* a = static_cast<const T*>(c);
    h = Step(h, a->count);
    return {HashStorage(a->data, size_t{a->count} * sizeof(*a->data), h), true};
}

// Floats and doubles compare as numbers: +0.0 and -0.0 share the key 0, and
// a NaN makes the child unmatchable.
template <class T, class Bits>
ChildKey NumberKey(const FLENT* c, uint64_t h) {
    const auto* a = static_cast<const T*>(c);
    h = Step(h, a->count);
    if (a->count == 0) return {h, true};
    if (a->data == nullptr) return {Step(h, 0xA5), true};
    for (uint32_t i = 0; i < a->count; ++i) {
        const auto x = a->data[i];
        if (x != x) return {0, false};
        h = Step(h, x == 0 ? 0 : static_cast<uint64_t>(std::bit_cast<Bits>(x)));
    }
    return {h, true};
}

ChildKey KeyOf(const FLENT* c) {
    const uint64_t h = Step(c->tag, c->kind);
    switch (c->kind) {
        case KIND_INT:
            return IntegerKey<FLENT_INT>(c, h);
        case KIND_LNG:
            return IntegerKey<FLENT_LNG>(c, h);
        case KIND_FLT:
            return NumberKey<FLENT_FLT, uint32_t>(c, h);
        case KIND_DBL:
            return NumberKey<FLENT_DBL, uint64_t>(c, h);
        case KIND_STR:
        case KIND_BSTR: {
            const auto* s = static_cast<const FLENT_STR*>(c);
            return {HashStorage(s->data, s->length, Step(h, s->length)), true};
        }
        case KIND_BLK:
            // Only what the nested equality checks before its children: a
            // nested block without children equals every block of the same
            // header, so its children cannot be part of the key.
            return {Step(h, BlockHeaderHash(*static_cast<const FLENT_BLK*>(c))), true};
        case KIND_BLK_LST:
            return {Step(h, static_cast<const FLENT_BLK_LST*>(c)->count), true};
        default:
            return {0, false};  // equality treats an unknown kind as unequal
    }
}

// ------------------------------------------------------------ multimap

// Hash -> members, chained. Index 0 means none; nodes are numbered from 1.
struct KeyNode {
    uint64_t hash;
    uint32_t nextKey;
    uint32_t firstRef;
};

struct RefNode {
    const FLENT_BLK* member;
    uint32_t next;
};

template <class T>
bool GrowArray(T** items, uint32_t* cap, uint32_t need) {
    if (need <= *cap) return true;
    uint64_t next = *cap == 0 ? 64 : uint64_t{*cap} * 2;
    if (next < need) next = need;
    if (next > 0xFFFFFFF0u) return false;
    void* p = Realloc(*items, static_cast<size_t>(next) * sizeof(T));
    if (p == nullptr) return false;
    *items = static_cast<T*>(p);
    *cap = static_cast<uint32_t>(next);
    return true;
}

struct MultiMap {
    uint32_t* buckets = nullptr;  // heads of key chains
    uint32_t bucketMask = 0;      // bucket count - 1 (a power of two), or 0 with none
    KeyNode* keys = nullptr;      // keys[0] unused
    uint32_t keyCount = 0;
    uint32_t keyCap = 0;
    RefNode* refs = nullptr;  // refs[0] unused
    uint32_t refCount = 0;
    uint32_t refCap = 0;

    void Release() {
        flent::Free(buckets);
        flent::Free(keys);
        flent::Free(refs);
    }

    uint32_t Find(uint64_t hash) const {
        if (buckets == nullptr) return 0;
        for (uint32_t k = buckets[hash & bucketMask]; k != 0; k = keys[k].nextKey) {
            if (keys[k].hash == hash) return k;
        }
        return 0;
    }

    bool Rehash(uint32_t count) {
        auto* fresh = static_cast<uint32_t*>(AllocZeroed(size_t{count} * sizeof(uint32_t)));
        if (fresh == nullptr) return false;
        flent::Free(buckets);
        buckets = fresh;
        bucketMask = count - 1;
        for (uint32_t k = 1; k <= keyCount; ++k) {
            uint32_t& head = buckets[keys[k].hash & bucketMask];
            keys[k].nextKey = head;
            head = k;
        }
        return true;
    }

    bool Add(uint64_t hash, const FLENT_BLK* member) {
        uint32_t k = Find(hash);
        if (k == 0) {
            if (keyCount >= 0x7FFFFFF0u || !GrowArray(&keys, &keyCap, keyCount + 2)) return false;
            k = ++keyCount;
            keys[k] = {hash, 0, 0};
            const uint32_t buckets_needed = bucketMask + 1;
            if (buckets == nullptr || keyCount > buckets_needed) {
                const uint32_t count = buckets == nullptr ? 64 : buckets_needed * 2;
                if (!Rehash(count)) return false;  // rehashing links the new key too
            } else {
                uint32_t& head = buckets[hash & bucketMask];
                keys[k].nextKey = head;
                head = k;
            }
        }
        if (refCount >= 0x7FFFFFF0u || !GrowArray(&refs, &refCap, refCount + 2)) return false;
        const uint32_t r = ++refCount;
        refs[r] = {member, keys[k].firstRef};
        keys[k].firstRef = r;
        return true;
    }

    // Whether a member under `hash` equals `candidate`.
    bool HasEqual(uint64_t hash, const FLENT_BLK& candidate) const {
        const uint32_t k = Find(hash);
        if (k == 0) return false;
        for (uint32_t r = keys[k].firstRef; r != 0; r = refs[r].next) {
            if (refs[r].member->Equals(candidate)) return true;
        }
        return false;
    }
};

uint64_t FirstPrefix(const FLENT_BLK& member) {
    return Step(BlockHeaderHash(member), 0x1F);
}

}  // namespace

struct MemberIndex {
    MultiMap whole;     // members without a NaN child, by the hash of all their children
    MultiMap prefixes;  // every member by each prefix up to its first NaN child
    const FLENT_BLK* indexedLast;
};

namespace {

bool IndexAdd(MemberIndex& index, const FLENT_BLK* member) {
    uint64_t h = FirstPrefix(*member);
    if (!index.prefixes.Add(h, member)) return false;
    for (const FLENT* c = member->first; c != nullptr; c = c->next) {
        const ChildKey key = KeyOf(c);
        if (!key.matchable) return true;  // no longer sequence can match it
        h = Step(h, key.hash);
        if (!index.prefixes.Add(h, member)) return false;
    }
    return index.whole.Add(h, member);
}

}  // namespace

bool IndexCatchUp(MemberIndex& index, const FLENT_BLK_LST& list) {
    const FLENT* m = index.indexedLast == nullptr ? list.first : index.indexedLast->next;
    for (; m != nullptr; m = m->next) {
        const auto* member = static_cast<const FLENT_BLK*>(m);
        if (!IndexAdd(index, member)) return false;
        index.indexedLast = member;
    }
    return true;
}

MemberIndex* NewMemberIndex(const FLENT_BLK_LST& list) {
    auto* index = New<MemberIndex>();
    if (index == nullptr) return nullptr;
    index->indexedLast = nullptr;
    if (!IndexCatchUp(*index, list)) {
        FreeMemberIndex(index);
        return nullptr;
    }
    return index;
}

void FreeMemberIndex(MemberIndex* index) {
    if (index == nullptr) return;
    index->whole.Release();
    index->prefixes.Release();
    Delete(index);
}

bool IndexHasEqual(const MemberIndex& index, const FLENT_BLK& candidate) {
    // Members no longer than the candidate: its prefixes among whole sequences.
    uint64_t h = FirstPrefix(candidate);
    if (index.whole.HasEqual(h, candidate)) return true;
    for (const FLENT* c = candidate.first; c != nullptr; c = c->next) {
        const ChildKey key = KeyOf(c);
        if (!key.matchable) return false;  // only shorter members could match
        h = Step(h, key.hash);
        if (index.whole.HasEqual(h, candidate)) return true;
    }
    // Longer members: the candidate's whole sequence among their prefixes.
    return index.prefixes.HasEqual(h, candidate);
}

}  // namespace flent
