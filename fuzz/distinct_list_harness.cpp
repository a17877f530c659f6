// SPDX-License-Identifier: Apache-2.0
#include "fuzz/distinct_list_harness.h"

#include <cstring>
#include <limits>

#include "base/alloc.h"
#include "entries/block_reader.h"
#include "entries/entry.h"
#include "entries/member_index.h"
#include "stream/flent_io.h"

namespace flent::fuzz {
namespace {

// Builds entry trees from input bytes and holds the list's HoldsEqual answer against a linear scan
// with Equals. CheckDistinctList drives it: it puts fillers in the list, then takes detached
// members from MakeMember, has both rules judge each one, and lets the scan decide whether it is
// appended or deleted. Kept members are also noted in a side vector, from which MakeMember clones
// later ones. The generator functions share one Bytes cursor, so what a byte means depends on how
// many were taken before it.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    // Past the end this yields 0 without moving, so a member begun on the last bytes is still
    // completed, and the same input gives the same tree.
    uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
    // 0 to n - 1.
    unsigned Below(unsigned n) { return Next() % n; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Seam storage holding a copy of `n` bytes (and a zero after them), or null.
template <class T>
T* CopyOf(const T* src, size_t n, size_t extra = 0) {
    // A null result can mean a null source or a refused allocation; callers test the source
    // pointer to tell the two apart.
    if (src == nullptr) return nullptr;
    auto* p = static_cast<T*>(Alloc(n * sizeof(T) + extra));
    // The extra bytes are copied from the source as well, so `src` must be readable for n elements
    // plus `extra` bytes.
    if (p != nullptr) std::memcpy(p, src, n * sizeof(T) + extra);
    return p;
}

FLENT* Clone(const FLENT& e, FLENT* parent);

// Copies header and children but not the tag, which `out` got when it was constructed. Children
// are appended in order with `out` as their parent; one that cannot be cloned is left out.
void CloneBlockInto(const FLENT_BLK& b, FLENT_BLK& out) {
    std::memcpy(out.userBytes, b.userBytes, sizeof out.userBytes);
    out.blockNumber = b.blockNumber;
    if (b.nameLength != 0) {
        out.name = CopyOf(b.name, b.nameLength, 1);
        // The length follows the pointer, so a refused copy leaves a block without a name and not
        // a length over null.
        out.nameLength = out.name != nullptr ? b.nameLength : 0;
    }
    for (const FLENT* c = b.first; c != nullptr; c = c->next) {
        if (FLENT* copy = Clone(*c, &out)) out.Append(copy);
    }
}

template <class T>
FLENT* CloneArray(const T& a, FLENT* parent) {
    auto* out = new T(a.tag, parent);
    if (out == nullptr) return nullptr;
    out->count = a.count;
    out->data = CopyOf(a.data, a.count);
    // Only a failed copy resets the count. A source that has a count but no data keeps that count
    // in its clone, since Clone must reproduce such an entry as it is.
    if (out->data == nullptr && a.data != nullptr) out->count = 0;
    return out;
}

// Deep copy chosen by kind, recursing through CloneBlockInto for blocks. The result is detached:
// `parent` is recorded in it, but the caller still has to append it.
FLENT* Clone(const FLENT& e, FLENT* parent) {
    switch (e.kind) {
        case KIND_INT:
            return CloneArray(static_cast<const FLENT_INT&>(e), parent);
        case KIND_LNG:
            return CloneArray(static_cast<const FLENT_LNG&>(e), parent);
        case KIND_FLT:
            return CloneArray(static_cast<const FLENT_FLT&>(e), parent);
        case KIND_DBL:
            return CloneArray(static_cast<const FLENT_DBL&>(e), parent);
        case KIND_STR:
        case KIND_BSTR: {
            const auto& s = static_cast<const FLENT_STR&>(e);
            FLENT_STR* out =
                e.kind == KIND_STR ? new FLENT_STR(s.tag, parent) : new FLENT_BSTR(s.tag, parent);
            if (out == nullptr) return nullptr;
            out->length = s.length;
            out->data = CopyOf(s.data, s.length, 1);
            // A blob that only reserves room has a length and null data; it keeps its length here,
            // and only a refused copy drops to 0.
            if (out->data == nullptr && s.data != nullptr) out->length = 0;
            return out;
        }
        case KIND_BLK: {
            auto* out = new FLENT_BLK(e.tag, parent);
            if (out != nullptr) CloneBlockInto(static_cast<const FLENT_BLK&>(e), *out);
            return out;
        }
        case KIND_BLK_LST: {
            const auto& l = static_cast<const FLENT_BLK_LST&>(e);
            auto* out = new FLENT_BLK_LST(l.tag, parent);
            if (out == nullptr) return nullptr;
            for (const FLENT_BLK* m = l.first; m != nullptr;
                 m = static_cast<const FLENT_BLK*>(m->next)) {
                auto* copy = static_cast<FLENT_BLK*>(Clone(*m, out));
                if (copy != nullptr) out->Append(copy);
            }
            out->count = l.count;  // a list's count may differ from its members
            return out;
        }
        default:
            return nullptr;
    }
}

// ------------------------------------------------------------ generating

constexpr float FLOATS[4] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
constexpr double DOUBLES[4] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 1.0};
// Few texts, chosen close together: "a" and "A" differ in case only, and "a" is a prefix of "ab".
const char* const TEXTS[5] = {"", "a", "A", "ab", "b"};

// Makes an array entry of 0 to 3 elements, one input byte per element passed through `value`,
// which folds it into a small set so that equal arrays come up often.
template <class T, class V>
FLENT* MakeArray(Bytes& in, FLENT* parent, uint32_t tag, V value) {
    auto* a = new T(tag, parent);
    if (a == nullptr) return nullptr;
    const uint32_t count = in.Below(4);
    if (count == 0) return a;
    a->data = static_cast<decltype(a->data)>(Alloc(count * sizeof(*a->data)));
    if (a->data == nullptr) return a;
    // Set only once the storage exists, so a refused allocation does not leave a count over null
    // data.
    a->count = count;
    for (uint32_t i = 0; i < count; ++i)
        a->data[i] = value(in.Next());
    return a;
}

FLENT* MakeChild(Bytes& in, FLENT* parent, int depth);

// One byte sets the header: bits 0-1 the block number, bits 2-3 the name, bit 4 whether a user
// byte is written, bits 5-7 which one. For example 0x37 gives number 1023, name "ab", and
// userBytes[1] set to 1 or 2 by a further input byte.
void FillHeader(Bytes& in, FLENT_BLK& b) {
    const uint8_t h = in.Next();
    b.blockNumber = static_cast<uint16_t>(h & 3) == 3 ? 1023 : h & 3;
    const char* names[4] = {nullptr, "ab", "aB", "abc"};
    // A null pick leaves the name alone, so a cloned member keeps the name it was copied with.
    if (const char* name = names[(h >> 2) & 3]) b.SetBlockName(name);
    if ((h & 0x10) != 0) b.userBytes[(h >> 5) & 7] = 1 + (in.Next() & 1);
}

// Appends 0 to `most` children; `depth` is the nesting level handed on to MakeChild.
void FillChildren(Bytes& in, FLENT_BLK& b, int depth, unsigned most) {
    const unsigned n = in.Below(most + 1);
    for (unsigned i = 0; i < n; ++i) {
        if (FLENT* c = MakeChild(in, &b, depth)) b.Append(c);
    }
}

FLENT* MakeChild(Bytes& in, FLENT* parent, int depth) {
    const uint8_t k = in.Next();
    const uint32_t tag = 1 + ((k >> 4) & 1);
    // From depth 2 on the divisor 7 cuts off the block and list cases, which bounds the recursion.
    // For example k = 0x17 (23) has tag 2 and is a blob at depth 0 (23 % 9 = 5), but a float array
    // at depth 2 (23 % 7 = 2).
    switch (k % (depth < 2 ? 9u : 7u)) {
        case 0:
            return MakeArray<FLENT_INT>(in, parent, tag,
                                        [](uint8_t v) { return static_cast<int16_t>(v % 3); });
        case 1:
            return MakeArray<FLENT_LNG>(in, parent, tag,
                                        [](uint8_t v) { return static_cast<int32_t>(v % 3); });
        case 2:
            return MakeArray<FLENT_FLT>(in, parent, tag, [](uint8_t v) { return FLOATS[v % 4]; });
        case 3:
            return MakeArray<FLENT_DBL>(in, parent, tag, [](uint8_t v) { return DOUBLES[v % 4]; });
        case 4:
        case 5: {
            FLENT_STR* s = k % 9 == 4 ? new FLENT_STR(tag, parent) : new FLENT_BSTR(tag, parent);
            if (s == nullptr) return nullptr;
            const uint8_t t = in.Next();
            const char* text = TEXTS[t % 5];
            const uint32_t length = static_cast<uint32_t>(std::strlen(text));
            if (s->kind == KIND_BSTR && (t & 0x80) != 0) {
                // Length 1 or 2 with no data; the text picked above is not used.
                s->length = 1 + (t & 1);  // reserves room, holds no storage
                return s;
            }
            // The empty text allocates nothing; the entry stays as its constructor left it.
            if (length != 0) {
                s->data = CopyOf(text, length, 1);
                if (s->data != nullptr) s->length = length;
            }
            return s;
        }
        case 6:
            // Tag 3 is given out only here, so among generated children it always belongs to an
            // integer array, while tags 1 and 2 can appear on any kind.
            return MakeArray<FLENT_INT>(in, parent, 3,
                                        [](uint8_t v) { return static_cast<int16_t>(v & 1); });
        case 7: {
            auto* b = new FLENT_BLK(tag, parent);
            if (b == nullptr) return nullptr;
            FillHeader(in, *b);
            FillChildren(in, *b, depth + 1, 3);
            return b;
        }
        default: {
            auto* l = new FLENT_BLK_LST(tag, parent);
            if (l == nullptr) return nullptr;
            const unsigned members = in.Below(3);
            // Up to two members, appended without any look-up, so a nested list may hold members
            // that equal each other.
            for (unsigned i = 0; i < members; ++i) {
                auto* m = new FLENT_BLK(tag, l);
                if (m == nullptr) break;
                FillHeader(in, *m);
                FillChildren(in, *m, depth + 1, 2);
                l->Append(m);
            }
            return l;
        }
    }
}

// The member has the list's tag and names it as parent, but is not linked in. The caller owns it
// until it is appended, and must delete it otherwise.
FLENT_BLK* NewMember(FLENT_BLK_LST& list) {
    return new FLENT_BLK(list.tag, &list);
}

// A member made by the generator: fresh, or from a member seen before.
FLENT_BLK* MakeMember(Bytes& in, FLENT_BLK_LST& list, const std::vector<FLENT_BLK*>& seen) {
    const uint8_t op = in.Next();
    if (seen.empty() || op % 5 == 0) {
        FLENT_BLK* m = NewMember(list);
        if (m == nullptr) return nullptr;
        FillHeader(in, *m);
        FillChildren(in, *m, 0, 5);
        return m;
    }
    const FLENT_BLK& from = *seen[in.Next() % seen.size()];
    FLENT_BLK* m = NewMember(list);
    if (m == nullptr) return nullptr;
    // The edits below are made on a clone because `from` is still in the list; changing it in
    // place would alter a member the list has already taken in.
    CloneBlockInto(from, *m);
    switch (op % 5) {
        case 1: {  // its first children only
            const unsigned keep = in.Below(4);
            unsigned i = 0;
            FLENT* c = m->first;
            FLENT* prev = nullptr;
            // Stops with `c` at the first child to drop and `prev` at the last one to keep. With
            // five children and keep = 2, `prev` is the second and `c` the third; with `keep`
            // children or fewer, `c` ends null and nothing is cut.
            for (; c != nullptr && i < keep; prev = c, c = c->next, ++i) {
            }
            if (c != nullptr) {
                if (prev == nullptr) {
                    m->first = nullptr;
                } else {
                    prev->next = nullptr;
                }
                // With keep = 0 `prev` is null, so first and last both become null and the block
                // is properly empty.
                m->last = prev;
                while (c != nullptr) {
                    // Read before the delete, as the link is gone with the entry.
                    FLENT* next = c->next;
                    delete c;
                    c = next;
                }
            }
            break;
        }
        case 2:  // more children after its own
            FillChildren(in, *m, 0, 3);
            break;
        case 3: {  // one child replaced
            if (m->first == nullptr) break;
            const unsigned at = in.Below(4);
            // `link` addresses the pointer that leads to the chosen child, either the block's
            // `first` or the previous child's `next`, so one assignment replaces it in both cases.
            FLENT** link = &m->first;
            FLENT* prev = nullptr;
            // Stops at the last child when `at` goes beyond it: with two children and at = 3 the
            // second is replaced.
            for (unsigned i = 0; i < at && (*link)->next != nullptr; ++i) {
                prev = *link;
                link = &(*link)->next;
            }
            FLENT* old = *link;
            FLENT* fresh = MakeChild(in, m, 0);
            // Nothing has been relinked yet, so the member stays a whole, unedited copy.
            if (fresh == nullptr) break;
            fresh->next = old->next;
            *link = fresh;
            // Without this, replacing the last child would leave `last` pointing at the entry
            // deleted below, and a later Append would go through it.
            if (m->last == old) m->last = fresh;
            (void)prev;
            delete old;
            break;
        }
        default:  // one header field changed
            FillHeader(in, *m);
            break;
    }
    return m;
}

}  // namespace

std::vector<std::string> CheckDistinctList(const uint8_t* data, size_t size) {
    std::vector<std::string> problems;
    alloc_test::Reset();
    // Taken before the block below opens; everything allocated inside it must be released when
    // `parent` goes out of scope.
    const uint64_t before = alloc_test::Get().outstanding;
    {
        Bytes in(data, size);
        const uint8_t control = in.Next();
        // Bits 0-6 of the second byte: which member's look-up has one of its
        // allocations refused (the third byte says which), when bit 7 of the
        // first is set.
        const unsigned refuseAt = (control & 0x80) != 0 ? in.Next() & 0x7F : 0xFFFF;
        // From 1 to 8. The bytes 0x80, 0x05, 0x0A refuse the third allocation (1 + 10 % 8) made
        // during the look-up of member 5. Without bit 7, refuseAt is 0xFFFF, which the loop's
        // bound of 400 never reaches, and the second byte already feeds the generator.
        const unsigned refuseNth = refuseAt != 0xFFFF ? 1 + in.Next() % 8 : 0;

        FLENT_BLK parent(1, nullptr);
        auto* list = new FLENT_BLK_LST(TAG_DISTINCT_LIST, &parent);
        if (list == nullptr) return {"no storage for the list"};
        // From here `parent` owns the list and, through it, the appended members.
        parent.Append(list);
        for (uint16_t i = 0; i < MEMBER_INDEX_FROM; ++i) {
            FLENT_BLK* m = NewMember(*list);
            if (m == nullptr) return {"no storage for a filler"};
            m->userBytes[7] = 0xF0;  // no generated member has this user byte
            m->blockNumber = static_cast<uint16_t>(900 + i);
            // The answer is not needed, but each filler goes through the same order as a generated
            // member below: look-up first, then append.
            list->HoldsEqual(*m);
            list->Append(m);
        }
        std::vector<FLENT_BLK*> seen;
        uint64_t work = 0;
        for (unsigned n = 0; !in.Empty() && n < 400; ++n) {
            FLENT_BLK* m = MakeMember(in, *list, seen);
            if (m == nullptr) break;
            bool plain = false;
            // The reference verdict: walks the list from its first member, fillers included, and
            // stops at the first equal one. It runs before a refusal is armed, so it is never
            // affected by one.
            for (const FLENT_BLK* k = list->first; k != nullptr && !plain;
                 k = static_cast<const FLENT_BLK*>(k->next)) {
                plain = k->Equals(*m);
            }
            if (n == refuseAt) alloc_test::FailNth(refuseNth);
            const Distinct answer = list->HoldsEqual(*m, &work, DISTINCT_WORK_DEFAULT);
            // Disarmed straight after the look-up, so that the refusal cannot hit the building of
            // the next member.
            alloc_test::FailNth(0);
            if (answer == Distinct::UNDECIDED) {
                problems.push_back("member " + std::to_string(n) + ": the work limit of a read" +
                                   " was passed after " + std::to_string(work) + " steps");
                // Not appended yet, so it still belongs to this loop.
                delete m;
                break;
            }
            const bool indexed = answer == Distinct::HELD;
            if (plain != indexed) {
                problems.push_back("member " + std::to_string(n) + ": the list " +
                                   (indexed ? "drops" : "keeps") + " what the plain rule " +
                                   (plain ? "drops" : "keeps"));
            }
            // The plain verdict decides even after a disagreement, so later members are still
            // compared against the list the plain rule would have built.
            if (plain) {
                delete m;
            } else {
                list->Append(m);
                // Only kept members are noted; a dropped one has been deleted and could not be
                // cloned from.
                seen.push_back(m);
            }
        }
    }
    alloc_test::Reset();
    // Read after the block has closed, so the destructors of `parent` and all it owns have run.
    const uint64_t after = alloc_test::Get().outstanding;
    if (after != before) problems.push_back("storage left over");
    return problems;
}

}  // namespace flent::fuzz
