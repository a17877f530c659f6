// SPDX-License-Identifier: Apache-2.0
// Block lists read from hand-written bodies: members join the list of their
// tag, and under tag 40 a member equal to an earlier one is dropped.
#include <gtest/gtest.h>

#include <limits>
#include <string>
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
using Build = void (*)(BlockBody&);

constexpr float FLOAT_NAN = std::numeric_limits<float>::quiet_NaN();
constexpr double DOUBLE_NAN = std::numeric_limits<double>::quiet_NaN();

TEST(BlockList, MembersJoinTheirListAndTag40DropsRepeats) {
    struct Case {
        const char* name;
        uint32_t tag;
        // A builder writes what goes inside a member; the loop below adds the member's header word
        // and its end marker.
        std::vector<Build> members;  // the content of each member
        const char* expected;        // the list after reading
    };
    const Case cases[] = {
        {"identical under 40",
         40,
         {[](BlockBody& b) { b.Ints(1, {1}).Str16(2, "a"); },
          [](BlockBody& b) { b.Ints(1, {1}).Str16(2, "a"); }},
         "list40(1)[blk40{int1[1]; str2\"a\"}]"},
        {"identical under 41",
         41,
         {[](BlockBody& b) { b.Ints(1, {1}).Str16(2, "a"); },
          [](BlockBody& b) { b.Ints(1, {1}).Str16(2, "a"); }},
         "list41(2)[blk41{int1[1]; str2\"a\"}, blk41{int1[1]; str2\"a\"}]"},
        {"three under 7",
         7,
         {[](BlockBody& b) { b.Ints(1, {1}); }, [](BlockBody& b) { b.Ints(1, {1}); },
          [](BlockBody&) {}},
         "list7(3)[blk7{int1[1]}, blk7{int1[1]}, blk7{}]"},
        {"user byte",
         40,
         {[](BlockBody& b) { b.UserByte(0, 1); }, [](BlockBody& b) { b.UserByte(0, 2); }},
         "list40(2)[blk40 u0=1{}, blk40 u0=2{}]"},
        {"block number",
         40,
         {[](BlockBody& b) { b.Number(1); }, [](BlockBody& b) { b.Number(2); }},
         "list40(2)[blk40#1{}, blk40#2{}]"},
        {"name case",
         40,
         {[](BlockBody& b) { b.Name("ab"); }, [](BlockBody& b) { b.Name("aB"); }},
         "list40(2)[blk40 'ab'{}, blk40 'aB'{}]"},
        {"a name and none",
         40,
         {[](BlockBody& b) { b.Name("ab"); }, [](BlockBody&) {}},
         "list40(2)[blk40 'ab'{}, blk40{}]"},
        {"float NaN never equal",
         40,
         {[](BlockBody& b) {
              // The first elements agree, so the NaN alone keeps the two members apart. Nothing
              // can be a repeat of a member that holds a NaN in an element that gets compared, not
              // even an exact copy.
              b.FltsU16(1, {1, FLOAT_NAN});
          },
          [](BlockBody& b) {
              b.FltsU16(1, {1, FLOAT_NAN});
          }},
         "list40(2)[blk40{flt1[1,nan]}, blk40{flt1[1,nan]}]"},
        {"float zero and minus zero",
         40,
         {[](BlockBody& b) { b.FltsU16(1, {0.0f}); }, [](BlockBody& b) { b.FltsU16(1, {-0.0f}); }},
         "list40(1)[blk40{flt1[0]}]"},
        {"double NaN never equal",
         40,
         {[](BlockBody& b) { b.Array32(1, 4).F64(DOUBLE_NAN); },
          [](BlockBody& b) { b.Array32(1, 4).F64(DOUBLE_NAN); }},
         "list40(2)[blk40{dbl1[nan]}, blk40{dbl1[nan]}]"},
        {"double minus zero and zero",
         40,
         {[](BlockBody& b) { b.Array32(1, 4).F64(-0.0); },
          [](BlockBody& b) { b.Array32(1, 4).F64(0.0); }},
         "list40(1)[blk40{dbl1[-0]}]"},
        {"one more child at the end",
         40,
         {[](BlockBody& b) { b.Ints(1, {1}); }, [](BlockBody& b) { b.Ints(1, {1}).Ints(2, {2}); }},
         "list40(1)[blk40{int1[1]}]"},
        {"only the first children",
         40,
         {[](BlockBody& b) { b.Ints(1, {1}).Ints(2, {2}); }, [](BlockBody& b) { b.Ints(1, {1}); }},
         "list40(1)[blk40{int1[1]; int2[2]}]"},
        {"an empty member equals every later one",
         40,
         {[](BlockBody&) {}, [](BlockBody& b) { b.Ints(1, {1}); }},
         "list40(1)[blk40{}]"},
        {"another order",
         40,
         {[](BlockBody& b) { b.Ints(1, {1}).Ints(2, {2}); },
          [](BlockBody& b) { b.Ints(2, {2}).Ints(1, {1}); }},
         "list40(2)[blk40{int1[1]; int2[2]}, blk40{int2[2]; int1[1]}]"},
        {"third equal to the second",
         40,
         {[](BlockBody& b) { b.Ints(1, {1}); }, [](BlockBody& b) { b.Ints(1, {2}); },
          [](BlockBody& b) { b.Ints(1, {2}); }},
         "list40(2)[blk40{int1[1]}, blk40{int1[2]}]"},
        {"third equal to the first",
         40,
         {[](BlockBody& b) { b.Ints(1, {1}); }, [](BlockBody& b) { b.Ints(1, {2}); },
          [](BlockBody& b) { b.Ints(1, {1}); }},
         "list40(2)[blk40{int1[1]}, blk40{int1[2]}]"},
        {"string and blob",
         40,
         {[](BlockBody& b) { b.Str16(2, "ab"); }, [](BlockBody& b) { b.Blob16(2, "ab"); }},
         "list40(2)[blk40{str2\"ab\"}, blk40{blob2\"ab\"}]"},
        {"int counts before elements",
         40,
         {[](BlockBody& b) {
              // The prefix rule holds for children, not for elements. [1] is the start of [1,2],
              // but the counts 2 and 1 differ, so both members stay. Compare "one more child at
              // the end", where the longer second member is dropped.
              b.Ints(1, {1, 2});
          },
          [](BlockBody& b) { b.Ints(1, {1}); }},
         "list40(2)[blk40{int1[1,2]}, blk40{int1[1]}]"},
        {"string lengths",
         40,
         {[](BlockBody& b) { b.Str16(2, "ab"); }, [](BlockBody& b) { b.Str16(2, "a"); }},
         "list40(2)[blk40{str2\"ab\"}, blk40{str2\"a\"}]"},
        {"lng element",
         40,
         {[](BlockBody& b) { b.Lngs(1, {1}); }, [](BlockBody& b) { b.Lngs(1, {2}); }},
         "list40(2)[blk40{lng1[1]}, blk40{lng1[2]}]"},
        {"child tags",
         40,
         {[](BlockBody& b) { b.Ints(1, {1}); }, [](BlockBody& b) { b.Ints(2, {1}); }},
         "list40(2)[blk40{int1[1]}, blk40{int2[1]}]"},
        {"child kinds",
         40,
         {[](BlockBody& b) { b.Ints(1, {1}); }, [](BlockBody& b) { b.Lngs(1, {1}); }},
         "list40(2)[blk40{int1[1]}, blk40{lng1[1]}]"},
        {"nested block differs",
         40,
         {[](BlockBody& b) { b.Block(3).Ints(1, {1}).End(); },
          [](BlockBody& b) { b.Block(3).Ints(1, {2}).End(); }},
         "list40(2)[blk40{blk3{int1[1]}}, blk40{blk3{int1[2]}}]"},
        {"nested block with one more child",
         40,
         {[](BlockBody& b) { b.Block(3).Ints(1, {1}).End(); },
          [](BlockBody& b) { b.Block(3).Ints(1, {1}).Ints(2, {2}).End(); }},
         "list40(1)[blk40{blk3{int1[1]}}]"},
        {"nested lists alike",
         40,
         {[](BlockBody& b) { b.Member(3).Ints(1, {1}).End(); },
          [](BlockBody& b) { b.Member(3).Ints(1, {1}).End(); }},
         "list40(1)[blk40{list3(1)[blk3{int1[1]}]}]"},
        {"nested lists of other member counts",
         40,
         {[](BlockBody& b) { b.Member(3).Ints(1, {1}).End(); },
          [](BlockBody& b) { b.Member(3).Ints(1, {1}).End().Member(3).Ints(1, {5}).End(); }},
         "list40(2)[blk40{list3(1)[blk3{int1[1]}]}, "
         "blk40{list3(2)[blk3{int1[1]}, blk3{int1[5]}]}]"},
        {"nested lists with another member",
         40,
         {[](BlockBody& b) { b.Member(3).Ints(1, {1}).End(); },
          [](BlockBody& b) { b.Member(3).Ints(1, {5}).End(); }},
         "list40(2)[blk40{list3(1)[blk3{int1[1]}]}, blk40{list3(1)[blk3{int1[5]}]}]"},
    };
    // The members are written one after another into a root block, so each case also checks that
    // they gather in a single list: the expected text has that list as the root's one child.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockBody b(0);
        for (Build m : c.members) {
            b.Member(c.tag);
            m(b);
            b.End();
        }
        // Closes the root block. Without it the stream would end inside the root and set the
        // failed flag that is checked below.
        b.End();
        BodyRead r(b, 0);
        r.Read();
        // The first of two equal members is the one that stays, which shows where their contents
        // differ: of {int1} and {int1, int2} the result is {int1}, and in the other order it is
        // {int1, int2}.
        EXPECT_EQ(Describe(r.root), std::string("blk1{") + c.expected + "}");
        // A tag that comes back as a further list member is no repeat worth a diagnostic, and
        // neither is a member dropped under tag 40.
        EXPECT_EQ(r.Diagnostics(), Diags{});
        EXPECT_FALSE(r.fs.io.failed);
    }
}

TEST(BlockList, Tag40DropsRepeatsInNestedBlocksToo) {
    BlockBody b(0);
    // The two members carry the same number and no children, so their attributes alone make them
    // equal. Of the last two end markers, the first closes block 5 and the second closes the root.
    b.Block(5).Member(40).Number(2).End().Member(40).Number(2).End().End().End();
    BodyRead r(b, 0);
    // Root mode is used here, while the other tests call Read() without a mode, so the dropping is
    // checked in a block below a root read in that mode.
    r.Read(READ_ROOT);
    EXPECT_EQ(Describe(r.root), "blk1{blk5{list40(1)[blk40#2{}]}}");
}

TEST(BlockList, AMemberWhoseReadFailedIsKeptUnderAnyOtherTag) {
    BlockBody b(0);
    b.Member(41).Ints(1, {1}).End();
    // The string announces 5 bytes and the stream ends after 2. The member is left without an end
    // marker, with one complete child and one cut short.
    b.Member(41).Ints(1, {2}).Hdr(0, SC_STR16, 2).U16(5).Raw({'a', 'b'});
    BodyRead r(b, 0);
    r.Read();
    // The failed read does not remove the member: the count is 2, and the string keeps the two
    // bytes that arrived.
    EXPECT_EQ(Describe(r.root), "blk1{list41(2)[blk41{int1[1]}, blk41{int1[2]; str2\"ab\"}]}");
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, 14, 2, 2}}));
    EXPECT_TRUE(r.fs.io.failed);
}

TEST(BlockList, AMemberWhoseReadFailedIsStillComparedUnderTag40) {
    BlockBody b(0);
    b.Member(40).Ints(1, {1}).Ints(2, {5}).End();
    // What arrives of this member is int1[1], the start of the first member's children. The
    // comparison therefore finds it equal and drops it, although the whole member might have gone
    // on differently.
    b.Member(40).Ints(1, {1});  // the stream ends here
    BodyRead r(b, 0);
    r.Read();
    EXPECT_EQ(Describe(r.root), "blk1{list40(1)[blk40{int1[1]; int2[5]}]}");
    // In layout 0 a stream that ends exactly where a header word should start gives no diagnostic,
    // so the failed flag is the sole sign that the data ran out.
    EXPECT_EQ(r.Diagnostics(), Diags{});
    EXPECT_TRUE(r.fs.io.failed);
}

TEST(BlockList, ReadWithTheFlagSetAddsNoMember) {
    FLENT_BLK_LST list(7, nullptr);
    BlockBody b(0);
    // One end marker is a complete, empty member. The data would thus allow a read, and it is the
    // flag that keeps the list empty.
    b.End();
    test::FileStream fs(b, 0);
    fs.io.failed = true;
    list.Read(fs.io);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(test::Diags(fs.io), Diags{});
}

}  // namespace
}  // namespace flent
