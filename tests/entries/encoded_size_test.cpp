// SPDX-License-Identifier: Apache-2.0
// EncodedSize: sizes worked out by hand from the byte layout in every
// layout, the count cleared on the way, the places where the size and the
// writer's output part, and the size of a tree against what the writer
// writes for it.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "tests/writer_helpers.h"

namespace flent {
namespace {

using test::AddBlob;
using test::AddBlock;
using test::AddDbls;
using test::AddFlts;
using test::AddIntRun;
using test::AddInts;
using test::AddList;
using test::AddLngs;
using test::AddMember;
using test::AddReservingBlob;
using test::AddStr;
using test::WriteEntry;

// The sizes of one entry in variants 0, 1 and 2.
struct Sizes {
    uint32_t v0, v1, v2;
};

void ExpectSizes(FLENT& e, Sizes s) {
    EXPECT_EQ(e.EncodedSize(0), s.v0);
    EXPECT_EQ(e.EncodedSize(1), s.v1);
    EXPECT_EQ(e.EncodedSize(2), s.v2);
    // Every other variant number is variant 0.
    EXPECT_EQ(e.EncodedSize(7), s.v0);
    EXPECT_EQ(e.EncodedSize(0xFFFF), s.v0);
}

TEST(EncodedSize, TheWorkedExampleAndEmptyContainers) {
    FLENT_BLK root(1, nullptr);
    AddStr(root, 979, "abc");
    ExpectSizes(root, {11, 14, 17});  // + 28 header bytes: 39, 42, 45

    FLENT_BLK empty(1, nullptr);
    ExpectSizes(empty, {4, 6, 8});

    FLENT_BLK holder(1, nullptr);
    FLENT_BLK_LST* list = AddList(holder, 4);
    ExpectSizes(*list, {0, 0, 0});
    AddMember(*list);
    AddMember(*list);
    ExpectSizes(*list, {8, 12, 16});
}

TEST(EncodedSize, ABlockCountsTheAttributeWordsItWrites) {
    struct Case {
        uint16_t number;
        Sizes sizes;
    };
    // Header, name word + 5 bytes, number word, two user bytes, end marker.
    for (const Case c : {Case{3, {17, 23, 29}}, Case{1023, {17, 23, 29}}, Case{0, {15, 20, 25}},
                         Case{1024, {15, 20, 25}}}) {
        SCOPED_TRACE(c.number);
        FLENT_BLK b(2, nullptr);
        ASSERT_TRUE(b.SetBlockName("hello"));
        b.blockNumber = c.number;
        b.userBytes[0] = 1;
        b.userBytes[7] = 0xFF;
        ExpectSizes(b, c.sizes);
    }
}

TEST(EncodedSize, ArraysAtTheLimitsOfTheirForms) {
    struct Case {
        const char* what;
        FLENT_KIND kind;
        uint32_t count;
        Sizes sizes;
    };
    const Case cases[] = {
        // Short up to 8/32/256, a 16-bit count to 65,535, then a count word.
        {"8 ints", KIND_INT, 8, {18, 19, 20}},
        {"9 ints", KIND_INT, 9, {22, 21, 22}},
        {"33 ints", KIND_INT, 33, {70, 71, 70}},
        {"257 ints", KIND_INT, 257, {518, 519, 520}},
        {"65,535 ints", KIND_INT, 65535, {131074, 131075, 131076}},
        {"65,536 ints", KIND_INT, 65536, {131078, 131079, 131080}},
        {"32 floats", KIND_FLT, 32, {132, 131, 132}},
        {"33 floats", KIND_FLT, 33, {136, 137, 136}},
        {"256 longs", KIND_LNG, 256, {1028, 1029, 1028}},
        {"70,000 longs", KIND_LNG, 70000, {280006, 280007, 280008}},
        {"1 double", KIND_DBL, 1, {14, 15, 16}},
        {"0 doubles", KIND_DBL, 0, {6, 7, 8}},
        {"0 ints", KIND_INT, 0, {2, 3, 4}},
        {"0 floats", KIND_FLT, 0, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FLENT_BLK holder(1, nullptr);
        FLENT* e = nullptr;
        switch (c.kind) {
            case KIND_INT:
                e = AddIntRun(holder, 5, c.count);
                break;
            case KIND_FLT:
                e = AddFlts(holder, 5, std::vector<float>(c.count, 1.0f));
                break;
            case KIND_LNG:
                e = AddLngs(holder, 5, std::vector<int32_t>(c.count, 1));
                break;
            default:
                e = AddDbls(holder, 5, std::vector<double>(c.count, 1.0));
                break;
        }
        ExpectSizes(*e, c.sizes);
    }
}

TEST(EncodedSize, StringsAndBlobsTakeTwoOrFourLengthBytes) {
    struct Case {
        uint32_t length;
        Sizes sizes;
    };
    for (const Case c : {Case{0, {4, 5, 6}}, Case{65534, {65538, 65539, 65540}},
                         Case{65535, {65541, 65542, 65543}}}) {
        SCOPED_TRACE(c.length);
        FLENT_BLK holder(1, nullptr);
        ExpectSizes(*AddStr(holder, 5, std::string(c.length, 's')), c.sizes);
        ExpectSizes(*AddBlob(holder, 6, std::string(c.length, 'b')), c.sizes);
        // A blob that only reserves its room counts it in full.
        ExpectSizes(*AddReservingBlob(holder, 7, c.length), c.sizes);
    }
}

TEST(EncodedSize, TheCountLosesItsTopBitsAndTheProductWraps) {
    FLENT_BLK holder(1, nullptr);
    FLENT_INT* a = AddInts(holder, 5, {1, 2, 3});
    a->count = 0x80000003;
    // 2 + 2 x 0x80000003 wraps to 2 + 6 = 8; the form is that of 3 elements.
    EXPECT_EQ(a->EncodedSize(0), 8u);
    EXPECT_EQ(a->count, 3u);
    a->count = 0x40000003;
    EXPECT_EQ(a->EncodedSize(0), 2u + 0x80000006u);
    EXPECT_EQ(a->count, 3u);
    FLENT_DBL* d = AddDbls(holder, 6, {1.0});
    d->count = 0x80000001;
    EXPECT_EQ(d->EncodedSize(2), 4u + 4 + 8);
    EXPECT_EQ(d->count, 1u);
    // A count the writer cuts to 26 bits counts uncut.
    FLENT_LNG* l = AddLngs(holder, 7, {1});
    l->count = 0x04000001;
    EXPECT_EQ(l->EncodedSize(0), 2u + 4 + 4 * 0x04000001u);
    EXPECT_EQ(l->count, 0x04000001u);
    FLENT_STR* s = AddStr(holder, 8, "abc");
    s->length = 0x10000005;
    EXPECT_EQ(s->EncodedSize(0), 2u + 4 + 0x10000005u);
    EXPECT_EQ(s->length, 0x10000005u);
}

TEST(EncodedSize, ShortFloatArraysWithValuesTheShortFormLosesCountTheirSixteenBitCount) {
    FLENT_BLK holder(1, nullptr);
    FLENT_FLT* ok = AddFlts(holder, 5, {1.0f, -0.0f});
    FLENT_FLT* bad = AddFlts(holder, 6, {1.0f, std::numeric_limits<float>::infinity()});
    ExpectSizes(*ok, {10, 11, 12});
    ExpectSizes(*bad, {12, 13, 14});
    // 33 floats are short in variant 2 only.
    std::vector<float> v(33, 1.0f);
    v[32] = 1e30f;
    ExpectSizes(*AddFlts(holder, 7, v), {136, 137, 138});
}

// A tree of every kind in every layout: the size is the bytes written.
TEST(EncodedSize, EqualsTheBytesTheWriterWritesForATreeOfEveryKind) {
    FLENT_BLK root(1, nullptr);
    ASSERT_TRUE(root.SetBlockName("root"));
    root.blockNumber = 9;
    root.userBytes[3] = 3;
    AddIntRun(root, 2, 9);
    AddIntRun(root, 3, 40);
    AddFlts(root, 4, std::vector<float>(300, 0.25f));
    AddFlts(root, 5, {std::numeric_limits<float>::infinity()});
    AddLngs(root, 6, std::vector<int32_t>(70000, -1));
    AddDbls(root, 7, {1.0, 2.0});
    AddDbls(root, 288, {3.0});
    AddStr(root, 8, std::string(65535, 'z'));
    AddBlob(root, 9, "blob");
    AddReservingBlob(root, 10, 12);
    FLENT_BLK_LST* list = AddList(root, 11);
    AddMember(*list)->blockNumber = 2;
    FLENT_BLK* inner = AddBlock(*AddMember(*list), 12);
    AddStr(*inner, 13, "");
    AddList(root, 14);
    for (uint16_t variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        const test::Written w = WriteEntry(root, variant);
        EXPECT_EQ(w.diags, std::vector<test::Diag>{});
        EXPECT_EQ(root.EncodedSize(variant), w.bytes.size());
        EXPECT_EQ(WrittenSize(root, variant), w.bytes.size());
    }
}

TEST(EncodedSize, AllocatesNothing) {
    FLENT_BLK root(1, nullptr);
    AddInts(*AddMember(*AddList(*AddBlock(root, 2), 3)), 4, {1});
    test::SeamGuard seam;
    alloc_test::FailFrom(1);
    // Root, block and member words, the ints, three end markers.
    EXPECT_EQ(root.EncodedSize(0), 2u + 2 + 2 + 4 + 2 + 2 + 2);
    EXPECT_EQ(WrittenSize(root, 0), 2u + 2 + 2 + 4 + 2 + 2 + 2);
    EXPECT_EQ(alloc_test::Get().failures, 0u);
}

// The walk goes back up through `parent`; a child made without one is
// measured all the same.
TEST(EncodedSize, ChildrenWhoseParentIsNotSetAreMeasured) {
    FLENT_BLK root(1, nullptr);
    auto* orphan = new FLENT_BLK(2, nullptr);
    ASSERT_NE(orphan, nullptr);
    root.Append(orphan);
    AddInts(*orphan, 3, {1});
    AddInts(root, 4, {1});
    EXPECT_EQ(root.EncodedSize(0), 4u + 4 + 4 + 4);
    EXPECT_EQ(orphan->parent, &root);
}

}  // namespace
}  // namespace flent
