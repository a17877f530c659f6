// SPDX-License-Identifier: Apache-2.0
// The nesting limit: 256 levels of blocks (the root is level 1, list members
// count as blocks); a block that would go deeper is refused with diagnostic
// 43. Hostile nesting must end with that diagnostic, not a crash, on a thread
// with a 1 MiB stack, and the tree it leaves must be destroyed and compared
// on such a stack too.
#include <gtest/gtest.h>

#include <vector>

#include "entries/block_reader.h"
#include "tests/blocks_helpers.h"

namespace flent {
namespace {

using test::BlockBody;
using test::BodyRead;
using test::Describe;
using test::Diag;
using Diags = std::vector<Diag>;

constexpr size_t ONE_MIB = size_t{1} << 20;

// `levels` blocks counting the root: each level opens the next, with a block
// word (tag 2) or a list member word (`tag`), closed again when `closed`.
void Chain(BlockBody& b, size_t levels, bool members, uint32_t tag, bool closed) {
    for (size_t i = 1; i < levels; ++i) {
        if (members) {
            b.Member(tag);
        } else {
            b.Block(tag);
        }
    }
    if (!closed) return;
    for (size_t i = 1; i < levels; ++i)
        b.End();
}

// Blocks on the path of first children and first members, the root included.
size_t ChainDepth(const FLENT_BLK& root) {
    size_t depth = 0;
    for (const FLENT* e = &root; e != nullptr;) {
        if (e->kind == KIND_BLK) ++depth;
        e = e->kind == KIND_BLK ? e->FirstChild() : e->FirstMember();
    }
    return depth;
}

FLENT_BLK* Deepest(FLENT_BLK& root) {
    FLENT_BLK* deepest = &root;
    for (FLENT* e = &root; e != nullptr;) {
        if (e->kind == KIND_BLK) deepest = static_cast<FLENT_BLK*>(e);
        e = e->kind == KIND_BLK ? e->FirstChild() : e->FirstMember();
    }
    return deepest;
}

TEST(Depth, TwoHundredFiftySixLevelsAreReadAndTheNextIsRefused) {
    struct Case {
        size_t levels;
        bool members;
        Diags diags;
    };
    const Case cases[] = {
        {256, false, {}},
        {257, false, {{16, 43, 2, 256}}},
        {256, true, {}},
        {257, true, {{16, 43, 7, 256}}},
    };
    for (int layout : {0, 1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.levels << (c.members ? " members" : " blocks")
                                            << ", layout " << layout);
            BlockBody b(layout);
            Chain(b, c.levels, c.members, c.members ? 7 : 2, true);
            b.Ints(6, {4}).End();
            BodyRead r(b, layout);
            r.Read(READ_ROOT);
            EXPECT_EQ(r.Diagnostics(), c.diags);
            EXPECT_EQ(r.fs.io.failed, !c.diags.empty());
            EXPECT_EQ(r.fs.io.depth, 0u);
            // The refused block stays in the tree, empty; what came after it
            // is not read.
            EXPECT_EQ(ChainDepth(r.root), c.levels);
            EXPECT_EQ(Describe(*Deepest(r.root)), c.members ? "blk7{}" : "blk2{}");
            EXPECT_EQ(r.root.last->kind == KIND_INT, c.diags.empty());
        }
    }
}

TEST(Depth, LevelsAreGivenBackWhenABlockEnds) {
    // Two chains side by side, each 255 levels deep under a child of the root:
    // together far more than 256 blocks, never more than 256 levels.
    BlockBody b(0);
    Chain(b, 256, false, 2, true);
    b.Block(3);
    Chain(b, 255, false, 2, true);
    b.End().Ints(6, {4}).End();
    BodyRead r(b, 0);
    r.Read();
    EXPECT_EQ(r.Diagnostics(), Diags{});
    EXPECT_FALSE(r.fs.io.failed);
    EXPECT_EQ(r.fs.io.depth, 0u);
}

TEST(Depth, AMillionNestedBlocksEndWithTheDiagnosticOnA1MiBStack) {
    struct Case {
        bool members;
        uint32_t tag;
    };
    for (const Case c : {Case{false, 2}, Case{true, 40}}) {
        SCOPED_TRACE(c.members ? "members" : "blocks");
        BlockBody b(0);
        Chain(b, 1000000, c.members, c.tag, false);
        const bool ran = test::RunWithStack(ONE_MIB, [&] {
            BodyRead r(b, 0);
            r.Read(READ_ROOT);
            EXPECT_EQ(r.Diagnostics(), (Diags{{16, 43, static_cast<uint16_t>(c.tag), 256}}));
            EXPECT_TRUE(r.fs.io.failed);
            EXPECT_EQ(ChainDepth(r.root), 257u);
            BodyRead s(b, 0);
            s.Read(READ_ROOT);
            EXPECT_TRUE(r.root.Equals(r.root));
            EXPECT_TRUE(r.root.Equals(s.root));
            Deepest(s.root)->userBytes[0] = 1;
            EXPECT_FALSE(r.root.Equals(s.root));
            // Both trees are destroyed here, on the small stack.
        });
        if (!ran) GTEST_SKIP() << "no thread with a chosen stack size here";
    }
}

TEST(Depth, ADistinctListComparesDeepMembersOnA1MiBStack) {
    BlockBody b(0);
    for (int i = 0; i < 2; ++i) {
        b.Member(40);
        Chain(b, 250, false, 2, true);
        b.End();
    }
    b.End();
    const bool ran = test::RunWithStack(ONE_MIB, [&] {
        BodyRead r(b, 0);
        r.Read();
        EXPECT_EQ(r.Diagnostics(), Diags{});
        const auto* list = static_cast<const FLENT_BLK_LST*>(r.root.first);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 1);
        EXPECT_EQ(ChainDepth(r.root), 251u);
    });
    if (!ran) GTEST_SKIP() << "no thread with a chosen stack size here";
}

}  // namespace
}  // namespace flent
