// SPDX-License-Identifier: Apache-2.0
// The limit on what comparing distinct-list members may cost one read.
// Members that share everything up to a nested block that ends early and
// differ after it (k members [B5{}, B6{1}, B8{}, id] and then members
// [B5{9}, B6{2}, B8{id}]) make every later member compare with every
// earlier one, at 6 steps a comparison: the member, B5 and its block, B6 and
// its block, and B6's first child. The read stops once the steps pass the
// limit, with its own diagnostic and the flag, keeping what was read; the
// shapes of real lists spend nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entries/block_reader.h"
#include "entries/member_index.h"
#include "entries/query_read.h"
#include "stream/diag_codes.h"
#include "tests/blocks_helpers.h"

namespace flent {
namespace {

using test::BlockBody;
using test::BodyRead;
using test::Describe;
using test::Diag;
using Diags = std::vector<Diag>;

constexpr uint64_t STEPS_PER_COMPARISON = 6;

void EarlyMember(BlockBody& b, int32_t id) {
    b.Member(40).Block(5).End().Block(6).Ints(1, {1}).End().Block(8).End().Lngs(9, {id}).End();
}

void LateMember(BlockBody& b, int32_t id) {
    b.Member(40).Block(5).Ints(1, {9}).End().Block(6).Ints(1, {2}).End();
    b.Block(8).Lngs(9, {id}).End().End();
}

// A root holding block 5 with the list: `early` members of the first sort,
// `late` of the second, and after the block a leaf with tag 77.
std::vector<uint8_t> HostileBody(uint32_t early, uint32_t late) {
    BlockBody b(0);
    b.Block(5);
    for (uint32_t i = 0; i < early; ++i)
        EarlyMember(b, static_cast<int32_t>(i));
    for (uint32_t i = 0; i < late; ++i)
        LateMember(b, static_cast<int32_t>(early + i));
    b.End().Ints(77, {1}).End();
    return b.bytes();
}

const FLENT_BLK_LST& ListIn(const FLENT_BLK& root) {
    const auto* block = static_cast<const FLENT_BLK*>(root.first);
    return *static_cast<const FLENT_BLK_LST*>(block->first);
}

uint32_t MemberCount(const FLENT_BLK_LST& list) {
    uint32_t n = 0;
    for (const FLENT* m = list.first; m != nullptr; m = m->next)
        ++n;
    return n;
}

TEST(DistinctWork, InitSetsTheDefaultAndNothingSpent) {
    FLENT_IO io{};
    io.distinctWorkLimit = 1;
    io.distinctWork = 5;
    io.Init(nullptr, 0, 0);
    EXPECT_EQ(io.distinctWorkLimit, DISTINCT_WORK_DEFAULT);
    EXPECT_EQ(io.distinctWork, 0u);
    io.Done();
}

// 20 early members and 5 late ones: each late member compares with the 20
// early ones, 120 steps.
TEST(DistinctWork, TheReadStopsOnceTheStepsPassTheLimit) {
    struct Case {
        const char* name;
        uint64_t limit;
        uint32_t members;  // in the list after the read
        uint64_t spent;
        bool stops;
    };
    const Case cases[] = {
        {"no limit", 0, 25, 5 * 120, false},
        {"a limit the read reaches exactly", 5 * 120, 25, 5 * 120, false},
        {"one step less", 5 * 120 - 1, 25, 5 * 120, true},
        // The third late member's comparisons pass 360 at the first one; it
        // is kept undecided and nothing after it is read.
        {"passed by the third late member", 2 * 120 + 5, 23, 2 * 120 + 6, true},
        {"passed at the first comparison", 1, 21, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyRead r(HostileBody(20, 5));
        r.fs.io.distinctWorkLimit = c.limit;
        r.Read(READ_ROOT);
        const FLENT_BLK_LST& list = ListIn(r.root);
        EXPECT_EQ(MemberCount(list), c.members);
        EXPECT_EQ(list.count, c.members);
        EXPECT_EQ(r.fs.io.distinctWork, c.spent);
        EXPECT_EQ(r.fs.io.failed, c.stops);
        // The member in hand when the limit was passed stays, as read.
        EXPECT_EQ(Describe(*list.last), "blk40{blk5{int1[9]}; blk6{int1[2]}; blk8{lng9[" +
                                            std::to_string(20 + c.members - 21) + "]}}");
        if (c.stops) {
            EXPECT_EQ(r.Diagnostics(), (Diags{{16, DIAG_DISTINCT_WORK, 40, 5}}));
            // The block and the root end there: the leaf after the block is not read.
            EXPECT_EQ(r.root.first->next, nullptr);
        } else {
            EXPECT_EQ(r.Diagnostics(), Diags{});
            ASSERT_NE(r.root.first->next, nullptr);
            EXPECT_EQ(r.root.first->next->tag, 77u);
        }
    }
}

// The steps are summed over the read: two lists of one read share the limit.
TEST(DistinctWork, TheLimitIsOneReadsNotOneLists) {
    BlockBody b(0);
    for (const uint32_t block : {5u, 6u}) {
        b.Block(block);
        for (int32_t i = 0; i < 20; ++i)
            EarlyMember(b, i);
        for (int32_t i = 0; i < 3; ++i)
            LateMember(b, 20 + i);
        b.End();
    }
    b.End();
    BodyRead r(b.bytes());
    // The second list's second late member passes it at its first comparison.
    r.fs.io.distinctWorkLimit = 3 * 120 + 120 + 5;
    r.Read(READ_ROOT);
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, DIAG_DISTINCT_WORK, 40, 6}}));
    EXPECT_TRUE(r.fs.io.failed);
    const auto* second = static_cast<const FLENT_BLK*>(r.root.first->next);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(MemberCount(*static_cast<const FLENT_BLK_LST*>(second->first)), 22u);
    EXPECT_EQ(r.fs.io.distinctWork, 3 * 120 + 120 + 6u);
}

// Under the default, the shape stops long before its 20,000 members have
// cost the 6 * 10^8 steps that comparing all of them would.
TEST(DistinctWork, TheDefaultStopsTheShapeOf20000Members) {
    BodyRead r(HostileBody(10000, 10000));
    r.Read(READ_ROOT);
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, DIAG_DISTINCT_WORK, 40, 5}}));
    EXPECT_TRUE(r.fs.io.failed);
    // Each late member costs 10,000 comparisons.
    const uint64_t perLate = 10000 * STEPS_PER_COMPARISON;
    const uint64_t late = DISTINCT_WORK_DEFAULT / perLate + 1;
    EXPECT_EQ(MemberCount(ListIn(r.root)), 10000 + late);
    EXPECT_GT(r.fs.io.distinctWork, DISTINCT_WORK_DEFAULT);
    EXPECT_LE(r.fs.io.distinctWork, DISTINCT_WORK_DEFAULT + STEPS_PER_COMPARISON);
}

// What real lists hold spends no step at all: distinct flat members,
// members that differ inside their nested blocks, repeats, and up to 16
// members that differ only in their last child.
TEST(DistinctWork, ListsOfDistinctMembersSpendNothing) {
    struct Case {
        const char* name;
        void (*member)(BlockBody&, int32_t i);
        uint32_t members;
        uint32_t kept;
    };
    const Case cases[] = {
        {"distinct flat members",
         [](BlockBody& b, int32_t i) {
             b.Ints(1, {7}).Lngs(2, {i}).Ints(3, {static_cast<int16_t>(i & 7)});
         },
         50000, 50000},
        {"members that differ inside nested blocks",
         [](BlockBody& b, int32_t i) {
             b.Ints(1, {7}).Block(5).Ints(1, {3}).Lngs(2, {i}).End();
             b.Block(6).Lngs(2, {i % 100}).End();
         },
         30000, 30000},
        {"nested blocks of several lengths, different before they end",
         [](BlockBody& b, int32_t i) {
             b.Block(5).Lngs(1, {i});
             for (int32_t k = 0; k < i % 4; ++k)
                 b.Ints(static_cast<uint32_t>(2 + k), {1});
             b.End().Lngs(3, {i % 9});
         },
         30000, 30000},
        {"repeats of a thousand members",
         [](BlockBody& b, int32_t i) { b.Ints(1, {7}).Block(5).Lngs(2, {i % 1000}).End(); }, 30000,
         1000},
        {"the first 16 differing in their last child",
         [](BlockBody& b, int32_t i) {
             b.Block(5).Ints(1, {1}).End();
             for (int16_t k = 0; k < 50; ++k)
                 b.Ints(static_cast<uint32_t>(10 + k), {k});
             b.Lngs(3, {i});
         },
         16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockBody b(0);
        b.Block(5);
        for (uint32_t i = 0; i < c.members; ++i) {
            b.Member(40);
            c.member(b, static_cast<int32_t>(i));
            b.End();
        }
        b.End().End();
        BodyRead r(b.bytes());
        r.fs.io.distinctWorkLimit = 1;
        r.Read(READ_ROOT);
        EXPECT_EQ(r.fs.io.distinctWork, 0u);
        EXPECT_EQ(r.Diagnostics(), Diags{});
        EXPECT_FALSE(r.fs.io.failed);
        EXPECT_EQ(MemberCount(ListIn(r.root)), c.kept);
    }
}

// The exports' query read keeps no list members and compares none: a limit
// the full read passes leaves it reading on to the end.
TEST(DistinctWork, TheQueryReadIsNotLimited) {
    for (const bool query : {false, true}) {
        SCOPED_TRACE(query ? "query read" : "full read");
        BodyRead r(HostileBody(20, 5));
        r.fs.io.distinctWorkLimit = 1;
        if (query) {
            QueryReadRoot(&r.root, r.fs.io);
        } else {
            r.Read(READ_ROOT);
        }
        EXPECT_EQ(r.fs.io.failed, !query);
        EXPECT_EQ(r.fs.io.maxSeverity, query ? 0 : 16);
    }
}

// Without storage for its index a list compares every new member with every
// member: past the first 16 that counts too.
TEST(DistinctWork, AListWithoutItsIndexCountsPastTheFirstMembers) {
    FLENT_BLK parent(5, nullptr);
    auto* list = new FLENT_BLK_LST(TAG_DISTINCT_LIST, &parent);
    parent.Append(list);
    list->memberIndexRefused = true;
    for (uint16_t i = 0; i < MEMBER_INDEX_FROM + 4; ++i) {
        auto* m = new FLENT_BLK(TAG_DISTINCT_LIST, list);
        m->blockNumber = static_cast<uint16_t>(1 + i);
        list->Append(m);
    }
    FLENT_BLK candidate(TAG_DISTINCT_LIST, list);
    uint64_t work = 0;
    // One step for each of the 4 members past the first 16.
    EXPECT_EQ(list->HoldsEqual(candidate, &work, 0), Distinct::NEW);
    EXPECT_EQ(work, 4u);
    EXPECT_EQ(list->HoldsEqual(candidate, &work, 6), Distinct::UNDECIDED);
    EXPECT_EQ(work, 7u);
    EXPECT_EQ(list->memberIndex, nullptr);
    candidate.blockNumber = MEMBER_INDEX_FROM + 2;
    EXPECT_EQ(list->HoldsEqual(candidate, &work, 100), Distinct::HELD);
    EXPECT_EQ(work, 8u);
}

}  // namespace
}  // namespace flent
