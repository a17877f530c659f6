// SPDX-License-Identifier: Apache-2.0
#include "entries/member_index.h"

#include <bit>
#include <cstring>

#include "base/alloc.h"
#include "entries/block_equals.h"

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

// A leaf child's comparison key; `matchable` false when the child equals
// nothing (a NaN element, an unknown kind), so no prefix through it can match.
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

ChildKey LeafKey(const FLENT* c) {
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
        default:
            return {0, false};  // equality treats an unknown kind as unequal
    }
}

// ------------------------------------------------------------ token walk

// A member is walked as a sequence of tokens: a leaf child is one token; a
// nested block is an opening token (what its equality checks before its
// children), its children's tokens and END; a list is an opening token (tag
// and count), each member as a nested block, and END; the member's own
// children end with the last END. `visit(prefix, token)` is called at every
// place before a token with the hash of everything before it; it returns
// false to stop the walk. Equal prefixes stand at the same depth, since the
// tokens before them say where every block opens and ends.
constexpr uint64_t END_TOKEN = 0xE7D0E7D0E7D0E7D0ull;

enum class Token { OTHER, END, LAST_END };
enum class Walked { WHOLE, UNMATCHABLE, STOPPED };

uint64_t OpenToken(const FLENT_BLK& b) {
    return Step(BlockHeaderHash(b), 0x0B);
}

template <class Visit>
Walked WalkChildren(const FLENT* first, uint64_t* h, Visit& visit, Token end);

template <class Visit>
Walked WalkEnd(uint64_t* h, Visit& visit, Token end) {
    if (!visit(*h, end)) return Walked::STOPPED;
    *h = Step(*h, END_TOKEN);
    return Walked::WHOLE;
}

template <class Visit>
Walked WalkChild(const FLENT* c, uint64_t* h, Visit& visit) {
    if (!visit(*h, Token::OTHER)) return Walked::STOPPED;
    if (c->kind == KIND_BLK) {
        const auto* b = static_cast<const FLENT_BLK*>(c);
        *h = Step(*h, OpenToken(*b));
        return WalkChildren(b->first, h, visit, Token::END);
    }
    if (c->kind == KIND_BLK_LST) {
        const auto* list = static_cast<const FLENT_BLK_LST*>(c);
        *h = Step(*h, Step(Step(c->tag, c->kind), list->count));
        for (const FLENT* m = list->first; m != nullptr; m = m->next) {
            if (!visit(*h, Token::OTHER)) return Walked::STOPPED;
            const auto* member = static_cast<const FLENT_BLK*>(m);
            *h = Step(*h, OpenToken(*member));
            const Walked w = WalkChildren(member->first, h, visit, Token::END);
            if (w != Walked::WHOLE) return w;
        }
        return WalkEnd(h, visit, Token::END);
    }
    const ChildKey key = LeafKey(c);
    if (!key.matchable) return Walked::UNMATCHABLE;
    *h = Step(*h, key.hash);
    return Walked::WHOLE;
}

template <class Visit>
Walked WalkChildren(const FLENT* first, uint64_t* h, Visit& visit, Token end) {
    for (const FLENT* c = first; c != nullptr; c = c->next) {
        const Walked w = WalkChild(c, h, visit);
        if (w != Walked::WHOLE) return w;
    }
    return WalkEnd(h, visit, end);
}

// ------------------------------------------------------------ key table

// Hash -> two chains of members: those with END at the place the hash stands
// for, and those with another token there. A look-up asks for the slot that
// the later addition of the same member fills, so the table is touched at
// one place per token. Chained: bucket heads and key nodes are numbered from
// 1, and 0 means none; so are the member references.
enum Chain { ENDS = 0, OTHERS = 1 };

struct KeyNode {
    uint64_t hash;
    uint32_t nextKey;
    uint32_t heads[2];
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

struct KeyTable {
    uint32_t* buckets = nullptr;  // heads of key chains
    uint32_t bucketMask = 0;      // bucket count - 1 (a power of two)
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

    const KeyNode* Find(uint64_t hash) const {
        if (buckets == nullptr) return nullptr;
        for (uint32_t k = buckets[hash & bucketMask]; k != 0; k = keys[k].nextKey) {
            if (keys[k].hash == hash) return &keys[k];
        }
        return nullptr;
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

    bool Add(uint64_t hash, Chain chain, const FLENT_BLK* member) {
        auto* key = const_cast<KeyNode*>(Find(hash));
        if (key == nullptr) {
            if (keyCount >= 0x7FFFFFF0u || !GrowArray(&keys, &keyCap, keyCount + 2)) return false;
            const uint32_t k = ++keyCount;
            keys[k] = {hash, 0, {0, 0}};
            if (buckets == nullptr || keyCount > bucketMask + 1) {
                // Rehashing links the new key too.
                if (!Rehash(buckets == nullptr ? 64 : (bucketMask + 1) * 2)) return false;
            } else {
                uint32_t& head = buckets[hash & bucketMask];
                keys[k].nextKey = head;
                head = k;
            }
            key = &keys[k];
        }
        if (refCount >= 0x7FFFFFF0u || !GrowArray(&refs, &refCap, refCount + 2)) return false;
        const uint32_t r = ++refCount;
        refs[r] = {member, key->heads[chain]};
        key->heads[chain] = r;
        return true;
    }

    Distinct ChainHasEqual(uint32_t r, const FLENT_BLK& candidate, uint64_t* work,
                           uint64_t limit) const {
        for (; r != 0; r = refs[r].next) {
            uint64_t steps = 0;
            if (BlocksEqual(*refs[r].member, candidate, &steps)) return Distinct::HELD;
            *work += steps;
            if (limit != 0 && *work > limit) return Distinct::UNDECIDED;
        }
        return Distinct::NEW;
    }
};

uint64_t FirstPrefix(const FLENT_BLK& member) {
    return Step(BlockHeaderHash(member), 0x1F);
}

}  // namespace

// Every member under the hash of the walk before each of its tokens, in the
// END chain or the other, up to its first unmatchable child.
struct MemberIndex {
    KeyTable table;
    const FLENT_BLK* indexedLast;
};

namespace {

bool IndexAdd(MemberIndex& index, const FLENT_BLK* member) {
    auto visit = [&](uint64_t prefix, Token token) {
        return index.table.Add(prefix, token == Token::OTHER ? OTHERS : ENDS, member);
    };
    uint64_t h = FirstPrefix(*member);
    return WalkChildren(member->first, &h, visit, Token::LAST_END) != Walked::STOPPED;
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
    index->table.Release();
    Delete(index);
}

Distinct IndexHasEqual(const MemberIndex& index, const FLENT_BLK& candidate, uint64_t* work,
                       uint64_t limit) {
    // Two equal members walk alike up to the first token where they differ,
    // and there one of them has END; or they walk alike to the last END.
    Distinct answer = Distinct::NEW;
    auto visit = [&](uint64_t prefix, Token token) {
        const KeyNode* key = index.table.Find(prefix);
        if (key == nullptr) return true;
        const KeyTable& t = index.table;
        answer = t.ChainHasEqual(key->heads[token == Token::OTHER ? ENDS : OTHERS], candidate, work,
                                 limit);
        if (answer == Distinct::NEW && token == Token::LAST_END)
            answer = t.ChainHasEqual(key->heads[ENDS], candidate, work, limit);
        return answer == Distinct::NEW;
    };
    uint64_t h = FirstPrefix(candidate);
    WalkChildren(candidate.first, &h, visit, Token::LAST_END);
    return answer;
}

}  // namespace flent
