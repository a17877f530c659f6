// SPDX-License-Identifier: Apache-2.0
// The look-up table of a block's children must answer exactly what a walk
// from the first child answers, also for children appended after it was made
// and when it cannot be had at all.
#include <gtest/gtest.h>

#include <vector>

#include "base/alloc.h"
#include "entries/child_index.h"
#include "tests/blocks_helpers.h"

namespace flent::test {
namespace {

FLENT* WalkWholeTag(const FLENT_BLK& block, uint32_t wholeTag) {
    for (FLENT* c = block.first; c != nullptr; c = c->next) {
        if (c->tag == wholeTag) return c;
    }
    return nullptr;
}

// Appends `n` children with tags and kinds spread so that several tags come
// more than once, with different kinds.
void AppendMixed(FLENT_BLK& block, uint32_t from, uint32_t n) {
    for (uint32_t i = from; i < from + n; ++i) {
        const uint32_t tag = (i * 37) % 101 + (i % 3 == 0 ? 94 : 0);
        FLENT* child = nullptr;
        switch (i % 4) {
            case 0:
                child = new FLENT_FLT(tag, &block);
                break;
            case 1:
                child = new FLENT_LNG(tag, &block);
                break;
            case 2:
                child = new FLENT_STR(tag, &block);
                break;
            default:
                child = new FLENT_BSTR(tag, &block);
                break;
        }
        ASSERT_NE(child, nullptr);
        block.Append(child);
    }
}

void ExpectSameAsWalk(FLENT_BLK& block) {
    for (uint32_t tag = 0; tag < 1100; ++tag) {
        ASSERT_EQ(FindChildByWholeTag(&block, tag), WalkWholeTag(block, tag)) << "tag " << tag;
    }
    EXPECT_EQ(FindInferenceChild(&block, TAG_INFER_FLT), block.Find(TAG_INFER_FLT, KIND_FLT));
    EXPECT_EQ(FindInferenceChild(&block, TAG_INFER_LNG), block.Find(TAG_INFER_LNG, KIND_LNG));
    // Asking for a blob finds a string too.
    EXPECT_EQ(FindInferenceChild(&block, TAG_INFER_STR), block.Find(TAG_INFER_STR, KIND_BSTR));
}

TEST(ChildIndex, AnswersAsAWalkBeforeAndAfterItIsMadeAndAsChildrenGrow) {
    FLENT_BLK block(1, nullptr);
    AppendMixed(block, 0, SMALL_BLOCK / 2);
    ExpectSameAsWalk(block);
    EXPECT_EQ(block.childIndex, nullptr);  // small blocks are walked

    AppendMixed(block, SMALL_BLOCK / 2, 3 * SMALL_BLOCK);
    ExpectSameAsWalk(block);
    EXPECT_NE(block.childIndex, nullptr);

    AppendMixed(block, 4 * SMALL_BLOCK, 200);  // caught up when consulted
    ExpectSameAsWalk(block);
}

TEST(ChildIndex, WithoutStorageForTheTableTheBlockIsWalked) {
    SeamGuard guard;
    FLENT_BLK block(1, nullptr);
    AppendMixed(block, 0, 4 * SMALL_BLOCK);
    alloc_test::FailFrom(1);
    ExpectSameAsWalk(block);
    alloc_test::Reset();
    EXPECT_EQ(block.childIndex, nullptr);
}

// Layout 2 lets a block hold any number of children: wide tags never find an
// earlier entry, so each makes a new one with the low 10 bits of its tag.
TEST(ChildIndex, ManyWideTagChildrenKeepTheReadersAnswers) {
    constexpr int LAYOUT = 2;
    constexpr uint32_t CHILDREN = 5000;
    BlockBody body(LAYOUT);
    for (uint32_t i = 0; i < CHILDREN; ++i)
        body.Ints(1024 + i % 2000, {static_cast<int16_t>(i)});
    body.Ints(12, {-1});                   // finds the first child made from 1036: read again
    body.Hdr(9, 0, 30);                    // wire type 9, tag 30: passed over, repeat reported
    body.Array32(300, 0x80000001).U32(0);  // tag 300 repeats: passed over (4 bytes)
    body.Ints(1023, {7});                  // the first child of tag 1023 came from 2047
    body.End();
    BodyRead r(body, LAYOUT, 5);
    r.Read();

    EXPECT_FALSE(r.fs.io.failed);
    EXPECT_EQ(
        r.Diagnostics(),
        (std::vector<Diag>{{16, 29, 12, 5}, {16, 29, 30, 5}, {16, 29, 300, 5}, {16, 29, 1023, 5}}));
    ASSERT_EQ(ChildCount(r.root), CHILDREN);
    const auto* t12 = static_cast<const FLENT_INT*>(ChildAt(r.root, 12));
    ASSERT_EQ(t12->tag, 12u);
    ASSERT_EQ(t12->count, 1u);
    EXPECT_EQ(t12->data[0], -1);
    const auto* t1023 = static_cast<const FLENT_INT*>(ChildAt(r.root, 1023));
    ASSERT_EQ(t1023->tag, 1023u);
    EXPECT_EQ(t1023->data[0], 7);
    // A later child made from the same wide tag 1036 is untouched.
    const auto* again = static_cast<const FLENT_INT*>(ChildAt(r.root, 12 + 2000));
    ASSERT_EQ(again->tag, 12u);
    EXPECT_EQ(again->data[0], 12 + 2000);
}

// A block with tag 3 read again many times runs its closing step each time;
// with many children it must still find the three children it asks for.
TEST(ChildIndex, BlockNumberInferenceSeesTheFirstChildrenOfABigBlock) {
    constexpr int LAYOUT = 2;
    BlockBody body(LAYOUT);
    body.Block(3);
    for (uint32_t i = 0; i < 300; ++i)
        body.Ints(1024 + 94, {1});  // tag 94, but not floats
    body.Hdr(0, SC_ARRAY32, 94 + 2048).U32(0x80000000u | 2048).Fill(2048 * 4, 0);
    body.Hdr(0, SC_ARRAY32, 98 + 2048).U32(0xC0000000u | 1024).Fill(1024 * 4, 0);
    body.Hdr(0, SC_STR16, 95 + 2048).U16(1024).Fill(1024, 'x');
    body.End();
    for (int i = 0; i < 3; ++i)
        body.Block(3).End();
    body.End();
    BodyRead r(body, LAYOUT, 5);
    r.Read();

    ASSERT_FALSE(r.fs.io.failed);
    ASSERT_EQ(ChildCount(r.root), 1u);
    const auto& inner = static_cast<const FLENT_BLK&>(*ChildAt(r.root, 0));
    EXPECT_EQ(inner.blockNumber, 1024);
    EXPECT_EQ(ChildCount(inner), 303u);
}

}  // namespace
}  // namespace flent::test
