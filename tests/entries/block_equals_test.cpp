// SPDX-License-Identifier: Apache-2.0
// Block equality on trees built by hand: one difference at a time against a
// tree that holds every kind of entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string_view>

#include "base/alloc.h"
#include "entries/entry.h"

namespace flent {
namespace {

// Callers name T themselves: {1, 2} alone would deduce int, whose pointer does not convert to the
// entry's int16_t data. AddArray<FLENT_INT, int16_t>(b, 1, {1, 2}) sets count 2, copies 4 bytes
// into storage from Alloc and hands the entry to b through Append.
template <class A, class T>
A* AddArray(FLENT_BLK& b, uint32_t tag, std::initializer_list<T> v) {
    auto* a = new A(tag, &b);
    a->count = static_cast<uint32_t>(v.size());
    a->data = static_cast<T*>(Alloc(sizeof(T) * v.size()));
    std::copy(v.begin(), v.end(), a->data);
    b.Append(a);
    return a;
}

// S is FLENT_STR or FLENT_BSTR, so the same bytes can be stored under either class. The length
// leaves out the terminator: "xy" gets length 2 in 3 bytes of storage.
template <class S>
S* AddText(FLENT_BLK& b, uint32_t tag, std::string_view s) {
    auto* t = new S(tag, &b);
    t->length = static_cast<uint32_t>(s.size());
    t->data = static_cast<char*>(Alloc(s.size() + 1));
    std::memcpy(t->data, s.data(), s.size());
    t->data[s.size()] = '\0';
    b.Append(t);
    return t;
}

FLENT_BLK* AddBlock(FLENT_BLK& b, uint32_t tag) {
    auto* c = new FLENT_BLK(tag, &b);
    b.Append(c);
    return c;
}

// A member takes the list's own tag and has the list as its parent, so the members of list 9 are
// blocks with tag 9. It comes back empty for the caller to fill.
FLENT_BLK* AddMember(FLENT_BLK_LST& l) {
    auto* m = new FLENT_BLK(l.tag, &l);
    l.Append(m);
    return m;
}

// blk5#3 'Ab' u2=7 { int1[1,2]; lng2[100]; flt3[1.5,0]; dbl4[2.5];
//   str6"xy"; blob7"zz"; blk8{int1[9]}; list9(2)[blk9{int1[1]}, blk9{}] }
std::unique_ptr<FLENT_BLK> Tree() {
    auto b = std::make_unique<FLENT_BLK>(5, nullptr);
    b->blockNumber = 3;
    b->SetBlockName("Ab");
    b->userBytes[2] = 7;
    AddArray<FLENT_INT, int16_t>(*b, 1, {1, 2});
    AddArray<FLENT_LNG, int32_t>(*b, 2, {100});
    // The second element is 0 so that a case can flip its sign alone and still expect equality.
    AddArray<FLENT_FLT, float>(*b, 3, {1.5f, 0.0f});
    AddArray<FLENT_DBL, double>(*b, 4, {2.5});
    AddText<FLENT_STR>(*b, 6, "xy");
    AddText<FLENT_BSTR>(*b, 7, "zz");
    AddArray<FLENT_INT, int16_t>(*AddBlock(*b, 8), 1, {9});
    auto* list = new FLENT_BLK_LST(9, b.get());
    b->Append(list);
    AddArray<FLENT_INT, int16_t>(*AddMember(*list), 1, {1});
    // This member stays empty, which lets a case change the last member's number without touching
    // any content.
    AddMember(*list);
    return b;
}

// Looks up a direct child by its tag with any kind accepted, then casts without a check. The tag
// has to be in the tree and T has to be the child's class or a base of it. The root's children in
// Tree() have different tags, so one entry fits.
template <class T>
T& Child(FLENT_BLK& b, uint32_t tag) {
    return *static_cast<T*>(b.Find(tag, KIND_ANY));
}

// Leaves length as it was, so the entry still claims its 2 bytes with no storage behind them.
// Storage from AddText comes from Alloc and therefore goes back through Free.
void DropData(FLENT_STR& s) {
    Free(s.data);
    s.data = nullptr;
}

constexpr float FLOAT_NAN = std::numeric_limits<float>::quiet_NaN();
constexpr double DOUBLE_NAN = std::numeric_limits<double>::quiet_NaN();

TEST(BlockEquals, OneDifferenceAtATime) {
    struct Case {
        const char* name;
        // Gets both trees, since a case such as NaN against NaN has to put the same value on both
        // sides.
        void (*change)(FLENT_BLK& a, FLENT_BLK& b);
        bool equal;
    };
    const Case cases[] = {
        {"nothing", [](FLENT_BLK&, FLENT_BLK&) {}, true},
        {"block tag", [](FLENT_BLK&, FLENT_BLK& b) { b.tag = 6; }, false},
        {"block number", [](FLENT_BLK&, FLENT_BLK& b) { b.blockNumber = 4; }, false},
        {"name case", [](FLENT_BLK&, FLENT_BLK& b) { b.SetBlockName("aB"); }, false},
        {"longer name", [](FLENT_BLK&, FLENT_BLK& b) { b.SetBlockName("Abc"); }, false},
        {"no name", [](FLENT_BLK&, FLENT_BLK& b) { b.SetBlockName(nullptr); }, false},
        {"user byte value", [](FLENT_BLK&, FLENT_BLK& b) { b.userBytes[2] = 8; }, false},
        {"another user byte", [](FLENT_BLK&, FLENT_BLK& b) { b.userBytes[7] = 1; }, false},
        {"int element", [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_INT>(b, 1).data[1] = 3; },
         false},
        {"int count", [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_INT>(b, 1).count = 1; }, false},
        {"lng element", [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_LNG>(b, 2).data[0] = -100; },
         false},
        {"float minus zero",
         [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_FLT>(b, 3).data[1] = -0.0f; }, true},
        {"float NaN on both sides",
         [](FLENT_BLK& a, FLENT_BLK& b) {
             // Both sides now hold the same bits and still have to differ, because a NaN is
             // unequal to itself. A bytewise comparison of the arrays would fail this case.
             Child<FLENT_FLT>(a, 3).data[0] = FLOAT_NAN;
             Child<FLENT_FLT>(b, 3).data[0] = FLOAT_NAN;
         },
         false},
        {"double zero and minus zero",
         [](FLENT_BLK& a, FLENT_BLK& b) {
             // The reverse of the NaN cases: the sign bit differs, yet 0.0 == -0.0 holds, so
             // elements have to be compared as numbers.
             Child<FLENT_DBL>(a, 4).data[0] = 0.0;
             Child<FLENT_DBL>(b, 4).data[0] = -0.0;
         },
         true},
        {"double NaN on both sides",
         [](FLENT_BLK& a, FLENT_BLK& b) {
             Child<FLENT_DBL>(a, 4).data[0] = DOUBLE_NAN;
             Child<FLENT_DBL>(b, 4).data[0] = DOUBLE_NAN;
         },
         false},
        {"double element", [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_DBL>(b, 4).data[0] = 2.25; },
         false},
        {"string byte", [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_STR>(b, 6).data[1] = 'Y'; },
         false},
        {"string length", [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_STR>(b, 6).length = 1; },
         false},
        {"blob without storage on one side",
         [](FLENT_BLK&, FLENT_BLK& b) { DropData(Child<FLENT_BSTR>(b, 7)); }, false},
        {"blobs without storage on both sides",
         [](FLENT_BLK& a, FLENT_BLK& b) {
             // The lengths still agree at 2 and both pointers are null, which counts as equal;
             // with storage on one side alone, the case before expects a difference.
             DropData(Child<FLENT_BSTR>(a, 7));
             DropData(Child<FLENT_BSTR>(b, 7));
         },
         true},
        {"child tag", [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT>(b, 2).tag = 12; }, false},
        {"one more child", [](FLENT_BLK&, FLENT_BLK& b) { AddBlock(b, 20); }, true},
        {"one child less",
         [](FLENT_BLK& a, FLENT_BLK&) { AddArray<FLENT_LNG, int32_t>(a, 21, {1}); }, true},
        {"nested block element",
         [](FLENT_BLK&, FLENT_BLK& b) {
             static_cast<FLENT_INT*>(Child<FLENT_BLK>(b, 8).first)->data[0] = 8;
         },
         false},
        {"nested block name",
         [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_BLK>(b, 8).SetBlockName("n"); }, false},
        {"nested block with one more child",
         [](FLENT_BLK&, FLENT_BLK& b) { AddBlock(Child<FLENT_BLK>(b, 8), 2); }, true},
        {"list with one more member",
         [](FLENT_BLK&, FLENT_BLK& b) { AddMember(Child<FLENT_BLK_LST>(b, 9)); }, false},
        {"list count alone", [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_BLK_LST>(b, 9).count = 3; },
         false},
        {"list member content",
         [](FLENT_BLK&, FLENT_BLK& b) {
             static_cast<FLENT_INT*>(Child<FLENT_BLK_LST>(b, 9).first->first)->data[0] = 2;
         },
         false},
        {"list member number",
         [](FLENT_BLK&, FLENT_BLK& b) { Child<FLENT_BLK_LST>(b, 9).last->blockNumber = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = Tree();
        auto b = Tree();
        c.change(*a, *b);
        // Both directions are checked because a block may have more children than the other and
        // still be equal. "one more child" makes b the longer side and "one child less" makes a
        // the longer one, and the answer has to be the same from either end.
        EXPECT_EQ(a->Equals(*b), c.equal);
        EXPECT_EQ(b->Equals(*a), c.equal);
    }
}

TEST(BlockEquals, AStringNeverEqualsABlobWithTheSameBytes) {
    FLENT_BLK a(1, nullptr), b(1, nullptr), c(1, nullptr);
    AddText<FLENT_STR>(a, 2, "same");
    AddText<FLENT_BSTR>(b, 2, "same");
    AddText<FLENT_STR>(c, 2, "same");
    // The two children agree in tag, length and bytes, so the entry's class is all that can tell
    // them apart. The comparison with c shows that the same content under the same class is equal.
    EXPECT_FALSE(a.Equals(b));
    EXPECT_FALSE(b.Equals(a));
    EXPECT_TRUE(a.Equals(c));
}

TEST(BlockEquals, EmptyBlocksAndSelf) {
    FLENT_BLK a(1, nullptr), b(1, nullptr);
    EXPECT_TRUE(a.Equals(b));
    auto t = Tree();
    // Comparing a tree with itself holds here because Tree() contains no NaN; one NaN element
    // would make a block unequal to itself.
    EXPECT_TRUE(t->Equals(*t));
    // An empty block with the same attributes is a prefix of any block.
    FLENT_BLK empty(5, nullptr);
    empty.blockNumber = 3;
    empty.SetBlockName("Ab");
    empty.userBytes[2] = 7;
    EXPECT_TRUE(empty.Equals(*t));
    EXPECT_TRUE(t->Equals(empty));
}

}  // namespace
}  // namespace flent
