// SPDX-License-Identifier: Apache-2.0
// The block reader over hand-written block bodies in the three layouts: the
// main loop's exits, every form's dispatch, repeated tags, root-mode passing
// over, the deferred blob, unknown words, arrays with a 32-bit count word,
// attribute words, block-number inference, truncation and allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "entries/block_reader.h"
#include "tests/blocks_helpers.h"

namespace flent {
namespace {

using test::BlockBody;
using test::BodyRead;
using test::ChildAt;
using test::ChildCount;
using test::Describe;
using test::Diag;
using Diags = std::vector<Diag>;
using Build = void (*)(BlockBody&);

constexpr int LAYOUTS[] = {0, 1, 2};
// Goes both to the body's float and double writers and to BodyRead. The two have to agree for the
// values to come back as written.
constexpr uint32_t KEY = 0x0BADF00D;

// ---------------------------------------------------------------- main loop

TEST(MainLoop, AnEndMarkerEndsTheBlockWhateverItsTagBits) {
    for (int layout : LAYOUTS) {
        SCOPED_TRACE(layout);
        // The widest tag each layout can hold: 10, 14 or 16 bits. A header word with type 0 and
        // sub-code 0 is an end marker even when all of these bits are set.
        const uint32_t allTagBits = layout == 0 ? 0x3FF : layout == 1 ? 0x3FFF : 0xFFFF;
        BlockBody b(layout);
        b.Ints(5, {7}).Hdr(0, 0, allTagBits);
        // Taken right after the marker, so the position check below proves that the reader stops
        // there and leaves int6 unread.
        const size_t end = b.size();
        b.Ints(6, {8}).End();
        BodyRead r(b, layout);
        r.Read();
        EXPECT_EQ(Describe(r.root), "blk1{int5[7]}");
        EXPECT_EQ(r.Diagnostics(), Diags{});
        EXPECT_FALSE(r.fs.io.failed);
        EXPECT_EQ(r.Position(), static_cast<long>(end));
        EXPECT_EQ(r.fs.io.depth, 0u);
    }
}

TEST(MainLoop, AHeaderWordThatCannotBeReadEndsTheBlockKeepingWhatWasRead) {
    struct Case {
        int layout;
        std::vector<uint8_t> tail;
        Diags diags;
    };
    // A header word takes 2, 3 or 4 bytes in layouts 0, 1 and 2, and each tail is shorter than
    // that. With no byte left, layouts 0 and 2 end without a diagnostic while layout 1 reports
    // one. A partly delivered word is reported in all three, with code 11 in layouts 0 and 1 and
    // code 12 in layout 2.
    const Case cases[] = {
        {0, {}, {}},
        {0, {0x01}, {{16, 11, 1, 2}}},
        {1, {}, {{16, 11, 1, 2}}},
        {1, {0x00, 0x40}, {{16, 11, 1, 2}}},
        {2, {}, {}},
        {2, {0x01}, {{16, 12, 1, 2}}},
        {2, {0x01, 0x00, 0x01}, {{16, 12, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", " << c.tail.size());
        BlockBody b(c.layout);
        b.Ints(5, {7}).Raw(c.tail);
        BodyRead r(b, c.layout);
        r.Read();
        EXPECT_EQ(Describe(r.root), "blk1{int5[7]}");
        EXPECT_EQ(r.Diagnostics(), c.diags);
        // The flag is set even in the quiet cases, so a caller has to look at it and not at the
        // diagnostics to learn that the end marker was missing.
        EXPECT_TRUE(r.fs.io.failed);
        EXPECT_EQ(r.fs.io.depth, 0u);
    }
}

// Children that let a block with tag 3 take the number 1024 when it closes.
void AddInferableChildren(FLENT_BLK& b) {
    // Counts and lengths are set without attaching any data, because the number follows from them
    // alone: length 1024, as many lngs, and twice as many floats, 2048.
    auto* f = new FLENT_FLT(94, &b);
    f->count = 2048;
    b.Append(f);
    auto* l = new FLENT_LNG(98, &b);
    l->count = 1024;
    b.Append(l);
    auto* s = new FLENT_BSTR(95, &b);
    s->length = 1024;
    b.Append(s);
}

TEST(MainLoop, FlagSetOnEntryChangesNothingNotEvenTheBlockNumber) {
    BlockBody b(0);
    b.Ints(5, {7}).End();
    // The root gets tag 3, the tag that allows a number to be inferred. With the children added
    // below, a closing step that ran would give 1024, so the 0 expected afterwards proves that it
    // was skipped.
    BodyRead r(b, 0, 3);
    AddInferableChildren(r.root);
    // Has to be set before Read(). The reader then returns without taking a byte, which the
    // position 0 confirms.
    r.fs.io.failed = true;
    r.Read();
    EXPECT_EQ(r.root.blockNumber, 0);
    EXPECT_EQ(ChildCount(r.root), 3u);
    EXPECT_EQ(r.Position(), 0);
    EXPECT_EQ(r.Diagnostics(), Diags{});
    EXPECT_EQ(r.fs.io.depth, 0u);
}

TEST(MainLoop, ClosingStepRunsAfterAnEndMarkerAndAfterAFailedWord) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        bool failed;
        Diags diags;
    };
    const Case cases[] = {
        {"end marker", {0x00, 0x00}, false, {}},
        {"data ends", {}, true, {}},
        {"word cut short", {0x01}, true, {{16, 11, 3, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The children are in place before the read, and the bodies add none. Whatever number the
        // block has afterwards therefore comes from the closing step.
        BodyRead r(c.body, 0, 3);
        AddInferableChildren(r.root);
        r.Read();
        // The number is inferred in the failed cases too. This is the difference from a flag that
        // was already set on entry, where the closing step does not run.
        EXPECT_EQ(r.root.blockNumber, 1024);
        EXPECT_EQ(r.fs.io.failed, c.failed);
        EXPECT_EQ(r.Diagnostics(), c.diags);
    }
}

// ---------------------------------------------------------------- whole stream

TEST(WholeStream, FileHeaderRootWordAndOneStringInEveryLayout) {
    struct Case {
        int layout;
        std::vector<uint8_t> magic, rootWord, string, end;
    };
    // The root word has tag 1 and sub-code 1, the string word tag 979 (0x3D3) and sub-code 2.
    // Layout 0 stores 0x0BD3 low byte first, with a 10-bit tag below the sub-code. Layout 1 stores
    // 0x0083D3 high byte first, with a 14-bit tag. Layout 2 stores 0x000203D3 low byte first, with
    // a 16-bit tag and the sub-code in the third byte.
    const Case cases[] = {
        {0, {0xDC, 0x54, 0xEF, 0x12}, {0x01, 0x04}, {0xD3, 0x0B}, {0x00, 0x00}},
        {1, {0xDD, 0x54, 0xEF, 0x12}, {0x00, 0x40, 0x01}, {0x00, 0x83, 0xD3}, {0x00, 0x00, 0x00}},
        {2,
         {0xDE, 0x54, 0xEF, 0x12},
         {0x01, 0x00, 0x01, 0x00},
         {0xD3, 0x03, 0x02, 0x00},
         {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        test::Bytes s;
        s.v = c.magic;
        s.U32(0x11111111).U32(0x22222222).U32(0).U32(4).U32(5).U32(6);
        s.v.insert(s.v.end(), c.rootWord.begin(), c.rootWord.end());
        s.v.insert(s.v.end(), c.string.begin(), c.string.end());
        // The 16-bit length 3, low byte first, and then "abc". This part is the same in all
        // layouts; the header words around it are what differs.
        s.Raw({0x03, 0x00, 0x61, 0x62, 0x63});
        s.v.insert(s.v.end(), c.end.begin(), c.end.end());
        // The file header takes 28 bytes and the string's length and text 5. Three words of 2
        // bytes make 39 in layout 0; each further layout adds one byte to each of the three words,
        // giving 42 and 45.
        EXPECT_EQ(s.v.size(), 39u + 3u * static_cast<size_t>(c.layout));
        test::FileStream fs(s, 0);
        uint32_t word = 0;
        ASSERT_TRUE(fs.io.ReadFileHeader(&word, false));
        EXPECT_EQ(fs.io.variant, c.layout);
        // ReadFileHeader has already taken the root's header word from the stream, so the root is
        // made by hand from its tag and the body read starts at the string.
        FLENT_BLK root(fs.io.HeaderTag(word), nullptr);
        ReadBlockBody(&root, fs.io, READ_ROOT);
        EXPECT_EQ(Describe(root), "blk1{str979\"abc\"}");
        EXPECT_EQ(test::Diags(fs.io), Diags{});
        EXPECT_FALSE(fs.io.failed);
        // The read ends exactly behind the root's end marker, with nothing left over and nothing
        // read twice.
        EXPECT_EQ(std::ftell(fs.file), static_cast<long>(s.v.size()));
    }
}

// ---------------------------------------------------------------- dispatch

TEST(Dispatch, EveryFormMakesItsEntryAndHandsItTheRightReader) {
    struct Case {
        const char* name;
        Build build;
        const char* expected;
    };
    const Case cases[] = {
        {"int short",
         [](BlockBody& b) {
             b.Ints(5, {1, -2, 3});
         },
         "int5[1,-2,3]"},
        {"flt short",
         [](BlockBody& b) {
             b.Flts(6, {1.5f, -2.0f}, KEY);
         },
         "flt6[1.5,-2]"},
        {"lng short",
         [](BlockBody& b) {
             b.Lngs(7, {100000, -1});
         },
         "lng7[100000,-1]"},
        {"int counted",
         [](BlockBody& b) {
             b.IntsU16(8, {4, 5});
         },
         "int8[4,5]"},
        {"flt counted", [](BlockBody& b) { b.FltsU16(9, {0.25f}, KEY); }, "flt9[0.25]"},
        {"lng counted", [](BlockBody& b) { b.LngsU16(10, {-7}); }, "lng10[-7]"},
        {"str16", [](BlockBody& b) { b.Str16(11, "abc"); }, "str11\"abc\""},
        {"str32", [](BlockBody& b) { b.Str32(13, "de"); }, "str13\"de\""},
        {"blob16", [](BlockBody& b) { b.Blob16(14, "xy"); }, "blob14\"xy\""},
        {"blob32", [](BlockBody& b) { b.Blob32(15, "z"); }, "blob15\"z\""},
        {"block", [](BlockBody& b) { b.Block(16).Ints(1, {2}).End(); }, "blk16{int1[2]}"},
        {"list member", [](BlockBody& b) { b.Member(17).Number(3).End(); }, "list17(1)[blk17#3{}]"},
        {"array32", [](BlockBody& b) { b.Array32(18, 0x40000002).U16(9).U16(10); }, "int18[9,10]"},
    };
    for (int layout : LAYOUTS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", layout " << layout);
            BlockBody b(layout);
            c.build(b);
            // An entry that follows the one under test shows that the reader took exactly the
            // right number of bytes. One byte too many or too few would turn this header word into
            // something else.
            b.Ints(30, {4}).End();
            BodyRead r(b, layout, 1, KEY);
            r.Read();
            EXPECT_EQ(Describe(r.root), std::string("blk1{") + c.expected + "; int30[4]}");
            EXPECT_EQ(r.Diagnostics(), Diags{});
            EXPECT_FALSE(r.fs.io.failed);
        }
    }
}

TEST(Dispatch, ShortFormsHoldCountFieldPlusOneUpToTheLayoutsLimit) {
    struct Form {
        uint32_t type;
        FLENT_KIND kind;
        size_t elementSize;
    };
    const Form forms[] = {
        {WT_INT_SHORT, KIND_INT, 2}, {WT_FLT_SHORT, KIND_FLT, 4}, {WT_LNG_SHORT, KIND_LNG, 4}};
    for (int layout : LAYOUTS) {
        // The count field has 3, 5 or 8 bits and holds the count less one, so the largest arrays
        // have 8, 32 or 256 elements. An empty array cannot be written in a short form.
        const uint32_t most = layout == 0 ? 8 : layout == 1 ? 32 : 256;
        for (const Form& f : forms) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", type " << f.type);
            BlockBody b(layout);
            // The field is filled to its top value: in layout 1 a field of 31 announces 32
            // elements, which take 64 bytes as ints and 128 as floats or lngs.
            b.Hdr(f.type, most - 1, 5).Fill(most * f.elementSize, 0).Ints(6, {4}).End();
            BodyRead r(b, layout);
            r.Read();
            const FLENT* e = ChildAt(r.root, 0);
            ASSERT_NE(e, nullptr);
            // The kind is checked before the count is fetched, because the casts that follow rely
            // on it to choose the class.
            EXPECT_EQ(e->kind, f.kind);
            const uint32_t count = f.kind == KIND_INT   ? static_cast<const FLENT_INT*>(e)->count
                                   : f.kind == KIND_FLT ? static_cast<const FLENT_FLT*>(e)->count
                                                        : static_cast<const FLENT_LNG*>(e)->count;
            EXPECT_EQ(count, most);
            EXPECT_EQ(Describe(*ChildAt(r.root, 1)), "int6[4]");
            EXPECT_EQ(r.Diagnostics(), Diags{});
        }
    }
}

// ---------------------------------------------------------------- repeats

struct RepeatCase {
    const char* name;
    Build first;
    Build second;
    const char* expected;  // the earlier entry after the repeat
    Diags diags;
};

// Runs each case in all three layouts. The first builder makes the entry, the second repeats its
// tag, and int6 at the end shows that the repeat's data was consumed in full.
void RunRepeats(const RepeatCase* cases, size_t n) {
    for (int layout : LAYOUTS) {
        for (size_t i = 0; i < n; ++i) {
            const RepeatCase& c = cases[i];
            SCOPED_TRACE(testing::Message() << c.name << ", layout " << layout);
            test::SeamGuard guard;
            // Taken before the inner scope opens and compared after it closes, when the body, the
            // reader and its tree are gone. An entry that the repeat handling lost track of would
            // leave the count higher.
            const uint64_t before = alloc_test::Get().outstanding;
            {
                BlockBody b(layout);
                c.first(b);
                c.second(b);
                b.Ints(6, {4}).End();
                BodyRead r(b, layout);
                r.Read();
                EXPECT_EQ(Describe(r.root), std::string("blk1{") + c.expected + "; int6[4]}");
                EXPECT_EQ(r.Diagnostics(), c.diags);
                EXPECT_FALSE(r.fs.io.failed);
            }
            // Temporary entries are gone with everything else.
            EXPECT_EQ(alloc_test::Get().outstanding, before);
        }
    }
}

TEST(Repeats, ARepeatOfTheSameClassIsReadAgainInPlace) {
    // The earlier entry keeps its class and its place and takes the new content. Strings and blobs
    // count as one class here, so a string repeated as a blob stays a string with the blob's
    // bytes. A block is not emptied first: user byte 8 replaces 7 and int1 is overwritten where it
    // stands, each with a diagnostic of its own, while int2 is added behind it.
    const RepeatCase cases[] = {
        {"short int",
         [](BlockBody& b) {
             b.Ints(5, {1, 2, 3});
         },
         [](BlockBody& b) { b.Ints(5, {9}); },
         "int5[9]",
         {{16, 29, 5, 1}}},
        {"short then counted int",
         [](BlockBody& b) { b.Ints(5, {1}); },
         [](BlockBody& b) {
             b.IntsU16(5, {2, 3});
         },
         "int5[2,3]",
         {{16, 29, 5, 1}}},
        {"counted then short flt",
         [](BlockBody& b) { b.FltsU16(5, {1}); },
         [](BlockBody& b) {
             b.Flts(5, {2, 3});
         },
         "flt5[2,3]",
         {{16, 29, 5, 1}}},
        {"short then counted lng",
         [](BlockBody& b) { b.Lngs(5, {1}); },
         [](BlockBody& b) { b.LngsU16(5, {-4}); },
         "lng5[-4]",
         {{16, 29, 5, 1}}},
        {"string then blob",
         [](BlockBody& b) { b.Str16(5, "ab"); },
         [](BlockBody& b) { b.Blob16(5, "xyz"); },
         "str5\"xyz\"",
         {{16, 29, 5, 1}}},
        {"blob then long string",
         [](BlockBody& b) { b.Blob16(5, "ab"); },
         [](BlockBody& b) { b.Str32(5, "q"); },
         "blob5\"q\"",
         {{16, 29, 5, 1}}},
        {"block gains the second content",
         [](BlockBody& b) { b.Block(5).UserByte(0, 7).Ints(1, {1}).End(); },
         [](BlockBody& b) { b.Block(5).UserByte(0, 8).Ints(2, {2}).Ints(1, {3}).End(); },
         "blk5 u0=8{int1[3]; int2[2]}",
         {{16, 29, 5, 1}, {4, 1, 5, 0}, {16, 29, 1, 5}}},
        {"list gains a member without a diagnostic",
         [](BlockBody& b) { b.Member(5).Ints(1, {1}).End(); },
         [](BlockBody& b) { b.Member(5).Ints(1, {2}).End(); },
         "list5(2)[blk5{int1[1]}, blk5{int1[2]}]",
         {}},
    };
    RunRepeats(cases, std::size(cases));
}

TEST(Repeats, ARepeatOfAnotherClassIsReadIntoATemporaryAndLeavesTheEarlierEntry) {
    // The repeat still has to be read, since its bytes lie between the reader and the next header
    // word. Its content does not show up in the tree. A list member is read the same way but gives
    // no diagnostic, whereas a block that meets a list under its tag does.
    const RepeatCase cases[] = {
        {"int then string",
         [](BlockBody& b) { b.Ints(5, {1}); },
         [](BlockBody& b) { b.Str16(5, "abc"); },
         "int5[1]",
         {{16, 29, 5, 1}}},
        {"string then int",
         [](BlockBody& b) { b.Str16(5, "ab"); },
         [](BlockBody& b) {
             b.Ints(5, {7, 8});
         },
         "str5\"ab\"",
         {{16, 29, 5, 1}}},
        {"flt then lng",
         [](BlockBody& b) { b.Flts(5, {1}); },
         [](BlockBody& b) {
             b.Lngs(5, {2, 3});
         },
         "flt5[1]",
         {{16, 29, 5, 1}}},
        {"int then counted flt",
         [](BlockBody& b) { b.Ints(5, {1}); },
         [](BlockBody& b) {
             b.FltsU16(5, {1, 2});
         },
         "int5[1]",
         {{16, 29, 5, 1}}},
        {"string then counted int",
         [](BlockBody& b) { b.Str16(5, "ab"); },
         [](BlockBody& b) {
             b.IntsU16(5, {1, 2, 3});
         },
         "str5\"ab\"",
         {{16, 29, 5, 1}}},
        {"lng then long blob",
         [](BlockBody& b) { b.Lngs(5, {1}); },
         [](BlockBody& b) { b.Blob32(5, "zz"); },
         "lng5[1]",
         {{16, 29, 5, 1}}},
        {"int then block",
         [](BlockBody& b) { b.Ints(5, {1}); },
         [](BlockBody& b) { b.Block(5).Ints(1, {2}).Block(2).Name("n").End().End(); },
         "int5[1]",
         {{16, 29, 5, 1}}},
        {"block then long string",
         [](BlockBody& b) { b.Block(5).End(); },
         [](BlockBody& b) { b.Str32(5, "x"); },
         "blk5{}",
         {{16, 29, 5, 1}}},
        {"int then list member",
         [](BlockBody& b) { b.Ints(5, {1}); },
         [](BlockBody& b) { b.Member(5).Ints(1, {2}).End(); },
         "int5[1]",
         {}},
        {"block then list member",
         [](BlockBody& b) { b.Block(5).Ints(1, {1}).End(); },
         [](BlockBody& b) { b.Member(5).End(); },
         "blk5{int1[1]}",
         {}},
        {"list then block",
         [](BlockBody& b) { b.Member(5).End(); },
         [](BlockBody& b) { b.Block(5).Ints(1, {2}).End(); },
         "list5(1)[blk5{}]",
         {{16, 29, 5, 1}}},
    };
    RunRepeats(cases, std::size(cases));
}

TEST(Repeats, SearchComparesTheWholeTagWhileEntriesKeepTenBits) {
    for (int layout : {1, 2}) {
        SCOPED_TRACE(layout);
        BlockBody b(layout);
        // 1036 is 1024 + 12, so its entry is stored with tag 12. The first 1036 makes int12[1] and
        // the 12 after it overwrites that with 2. The second 1036 is searched by its whole tag,
        // finds nothing stored under 1036 and makes another entry with 3. The last 12 meets the
        // first entry again and leaves 4 there.
        b.Ints(1036, {1}).Ints(12, {2}).Ints(1036, {3}).Ints(12, {4}).End();
        BodyRead r(b, layout);
        r.Read();
        EXPECT_EQ(Describe(r.root), "blk1{int12[4]; int12[3]}");
        EXPECT_EQ(r.Diagnostics(), (Diags{{16, 29, 12, 1}, {16, 29, 12, 1}}));
    }
    BlockBody b(2);
    // The low 10 bits of 0xFFFF are 1023, so the first entry is stored under the tag that the
    // second word searches for, and the second replaces its content.
    b.Ints(0xFFFF, {1}).Ints(1023, {2}).End();
    BodyRead r(b, 2);
    r.Read();
    EXPECT_EQ(Describe(r.root), "blk1{int1023[2]}");
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, 29, 1023, 1}}));
}

TEST(Repeats, ARepeatedArray32IsPassedOverByItsPayloadLength) {
    struct Case {
        uint32_t tag;
        uint32_t countWord;
        size_t payload;
    };
    // The top two bits of the count word choose the element size: 01 means 2 bytes, 10 and 11 mean
    // 4. With 00 the count is in 2-byte units, or in 8-byte doubles under tag 288. So 0x00000003
    // covers 6 bytes under tag 7 and 24 under 288, and 0x80000003 covers 12.
    const Case cases[] = {
        {7, 0x80000003, 12},  {288, 0x00000003, 24}, {7, 0x00000003, 6},   {7, 0x40000005, 10},
        {7, 0xC0000002, 8},   {7, 0x00000008, 16},   {288, 0x40000003, 6}, {288, 0x80000001, 4},
        {288, 0xC0000001, 4}, {7, 0x00000000, 0},
    };
    for (int layout : LAYOUTS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", tag " << c.tag << ", "
                                            << std::hex << c.countWord);
            BlockBody b(layout);
            // The earlier entry is an int array. Even a count word that also announces ints, such
            // as 0x40000005, is not read into it: a repeated array in this form leaves the old
            // content alone, unlike the short and counted forms.
            b.Ints(c.tag, {1}).Array32(c.tag, c.countWord).Fill(c.payload, 0xEE);
            b.Ints(6, {4}).End();
            BodyRead r(b, layout);
            r.Read();
            EXPECT_EQ(Describe(r.root), "blk1{int" + std::to_string(c.tag) + "[1]; int6[4]}");
            EXPECT_EQ(r.Diagnostics(), (Diags{{16, 29, static_cast<uint16_t>(c.tag), 1}}));
            EXPECT_FALSE(r.fs.io.failed);
        }
    }
}

// The payload length is refused from 2^26 bytes on. Lengths of 2^30 and more
// (bit 30 or 31 set, or a double count under 288 that would wrap 32 bits) are
// refused as well rather than moved by a wrapped or backward offset.
TEST(Repeats, AnArray32PassedOverWithTooLargeAPayloadIsRefused) {
    struct Case {
        uint32_t tag;
        uint32_t countWord;
        uint16_t arg2;  // 0: accepted
    };
    // arg2 is the payload length divided by 2^20. 0x02000000 units of 2 bytes make 2^26 bytes,
    // hence 64; 0x00800000 doubles under 288 make the same. 0x20000000 doubles make 2^32 bytes,
    // hence 4096, which a 32-bit product would have turned into 0. 0x01FFFFFF units give
    // 0x03FFFFFE bytes, just under the limit.
    const Case cases[] = {
        {7, 0x02000000, 64},     {7, 0x81000000, 64},   {288, 0x00800000, 64},
        {7, 0x04000000, 128},    {7, 0x90000000, 1024}, {7, 0xA0000000, 2048},
        {288, 0x20000000, 4096}, {7, 0xFFFFFFFF, 4095}, {7, 0x41FFFFFF, 0},
        {7, 0x01FFFFFF, 0},      {288, 0x007FFFFF, 0},  {7, 0x80FFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << ", " << std::hex << c.countWord);
        BlockBody b(0);
        b.Ints(c.tag, {1}).Array32(c.tag, c.countWord).Ints(6, {4}).End();
        BodyRead r(b, 0);
        r.Read();
        const uint16_t tag = static_cast<uint16_t>(c.tag);
        Diags want{{16, 29, tag, 1}};
        // An accepted length moves past the end of this short stream, where
        // the next header word is missing (quietly in layout 0).
        if (c.arg2 != 0) want.push_back({16, 41, tag, c.arg2});
        // int6 is missing in both outcomes. A refused length stops the read at the count word, and
        // an accepted one leads past the end of the data.
        EXPECT_EQ(Describe(r.root), "blk1{int" + std::to_string(c.tag) + "[1]}");
        EXPECT_EQ(r.Diagnostics(), want);
        EXPECT_TRUE(r.fs.io.failed);
    }
}

TEST(Repeats, DoubleArraysUnder288AreNotRepeatsOfEachOther) {
    BlockBody b(0);
    // Doubles under tag 288 are stored with tag 290. The second 288 is searched as 288, finds no
    // such entry and becomes a second array instead of a repeat.
    b.Array32(288, 1).F64(1.5, KEY).Array32(288, 1).F64(2.5, KEY).End();
    BodyRead r(b, 0, 1, KEY);
    r.Read();
    EXPECT_EQ(Describe(r.root), "blk1{dbl290[1.5]; dbl290[2.5]}");
    EXPECT_EQ(r.Diagnostics(), Diags{});
}

// ---------------------------------------------------------------- unknown words

TEST(UnknownWords, PassedOverAloneWithAWarningOnlyForSubCodes) {
    struct Case {
        int layout;
        Build build;
        const char* expected;
        Diags diags;
    };
    // An unknown sub-code under type 0 gives a warning that names it; an unknown type is passed
    // over silently. The search for a repeated tag comes before either, so an earlier int20 draws
    // diagnostic 29 even from a word that is then ignored, and in the last row it comes ahead of
    // the warning.
    const Case cases[] = {
        {1, [](BlockBody& b) { b.Hdr(0, 9, 20); }, "", {{8, 5, 9, 1}}},
        {1, [](BlockBody& b) { b.Hdr(0, 31, 20); }, "", {{8, 5, 31, 1}}},
        {2, [](BlockBody& b) { b.Hdr(0, 200, 20); }, "", {{8, 5, 200, 1}}},
        {1, [](BlockBody& b) { b.Hdr(31, 31, 20); }, "", {}},
        {2, [](BlockBody& b) { b.Hdr(9, 0, 20); }, "", {}},
        {2, [](BlockBody& b) { b.Hdr(8, 0, 20); }, "", {}},
        {2, [](BlockBody& b) { b.Hdr(255, 255, 0xFFFF); }, "", {}},
        {2, [](BlockBody& b) { b.Ints(20, {1}).Hdr(9, 3, 20); }, "int20[1]; ", {{16, 29, 20, 1}}},
        {1,
         [](BlockBody& b) { b.Ints(20, {1}).Hdr(0, 8, 20); },
         "int20[1]; ",
         {{16, 29, 20, 1}, {8, 5, 8, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", " << c.expected);
        BlockBody b(c.layout);
        c.build(b);
        // Whatever follows the unknown word is read as the next header word.
        b.Ints(6, {4}).End();
        BodyRead r(b, c.layout, 1);
        r.Read();
        EXPECT_EQ(Describe(r.root), std::string("blk1{") + c.expected + "int6[4]}");
        EXPECT_EQ(r.Diagnostics(), c.diags);
        EXPECT_FALSE(r.fs.io.failed);
    }
}

// ---------------------------------------------------------------- root mode

TEST(RootMode, PassesOverOnlyTheRootsOwnStringsAndBlobsWithTags12_37_316) {
    struct Case {
        // Tags such as 1036 do not fit the 10 bits of layout 0, so those rows are tied to layout
        // 2.
        int layout;  // -1: every layout
        int mode;
        Build build;
        const char* expected;
        Diags diags;
        bool failed;
    };
    // Both the class and the whole tag decide. Ints, blocks and lists under the three tags are
    // kept, and so is a string inside a nested block. 1036 and 1061 have 12 and 37 in their low 10
    // bits but are loaded, since the comparison uses the tag as written. A length that is too
    // large is refused even though the text would not be kept: 0x10000000 gives 256, its value
    // divided by 2^20.
    const Case cases[] = {
        {-1, READ_ROOT, [](BlockBody& b) { b.Str16(37, "hello"); }, "blk1{int6[4]}", {}, false},
        {-1,
         READ_NESTED,
         [](BlockBody& b) { b.Str16(37, "hello"); },
         "blk1{str37\"hello\"; int6[4]}",
         {},
         false},
        {-1, READ_ROOT, [](BlockBody& b) { b.Str32(316, "abc"); }, "blk1{int6[4]}", {}, false},
        {-1, READ_ROOT, [](BlockBody& b) { b.Blob16(12, "ab"); }, "blk1{int6[4]}", {}, false},
        {-1, READ_ROOT, [](BlockBody& b) { b.Blob32(37, ""); }, "blk1{int6[4]}", {}, false},
        {-1,
         READ_ROOT,
         [](BlockBody& b) { b.Str16(13, "a"); },
         "blk1{str13\"a\"; int6[4]}",
         {},
         false},
        {-1,
         READ_ROOT,
         [](BlockBody& b) { b.Ints(12, {1}); },
         "blk1{int12[1]; int6[4]}",
         {},
         false},
        {-1,
         READ_ROOT,
         [](BlockBody& b) { b.Block(37).End(); },
         "blk1{blk37{}; int6[4]}",
         {},
         false},
        {-1,
         READ_ROOT,
         [](BlockBody& b) { b.Member(316).End(); },
         "blk1{list316(1)[blk316{}]; int6[4]}",
         {},
         false},
        {-1,
         READ_ROOT,
         [](BlockBody& b) { b.Block(2).Str16(37, "x").End(); },
         "blk1{blk2{str37\"x\"}; int6[4]}",
         {},
         false},
        {-1,
         READ_ROOT,
         [](BlockBody& b) { b.Ints(37, {1}).Str16(37, "zz"); },
         "blk1{int37[1]; int6[4]}",
         {{16, 29, 37, 1}},
         false},
        {-1,
         READ_ROOT,
         [](BlockBody& b) { b.Hdr(0, SC_BLOB32, 316).U32(0x10000000); },
         "blk1{}",
         {{16, 41, 316, 256}},
         true},
        {-1,
         READ_ROOT,
         [](BlockBody& b) { b.Hdr(0, SC_STR32, 12).U32(0xF0000000); },
         "blk1{}",
         {{16, 41, 12, 0xFF00}},
         true},
        {2,
         READ_ROOT,
         [](BlockBody& b) { b.Str16(1036, "a"); },
         "blk1{str12\"a\"; int6[4]}",
         {},
         false},
        {2,
         READ_ROOT,
         [](BlockBody& b) { b.Blob16(1061, "b"); },
         "blk1{blob37\"b\"; int6[4]}",
         {},
         false},
    };
    for (const Case& c : cases) {
        for (int layout : LAYOUTS) {
            if (c.layout != -1 && c.layout != layout) continue;
            SCOPED_TRACE(testing::Message() << c.expected << ", layout " << layout);
            BlockBody b(layout);
            c.build(b);
            b.Ints(6, {4}).End();
            BodyRead r(b, layout);
            r.Read(c.mode);
            EXPECT_EQ(Describe(r.root), c.expected);
            EXPECT_EQ(r.Diagnostics(), c.diags);
            EXPECT_EQ(r.fs.io.failed, c.failed);
        }
    }
}

// ---------------------------------------------------------------- deferred blob

TEST(DeferredBlob, TheFirstBlob580IsPassedOverAndItsLengthPositionKept) {
    for (int layout : LAYOUTS) {
        for (int mode : {READ_NESTED, READ_ROOT}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", mode " << mode);
            BlockBody b(layout);
            // Writes the header word by itself, so that b.size() is the position of the length
            // field and can be compared with blobPos.
            b.Ints(5, {1}).Hdr(0, SC_BLOB16, 580);
            const size_t p = b.size();
            // The second blob 580 is loaded, and without a repeat diagnostic, because the first
            // one left no entry behind.
            b.U16(3).Raw({'a', 'b', 'c'}).Blob16(580, "de").Ints(6, {4}).End();
            BodyRead r(b, layout);
            r.Read(mode);
            EXPECT_EQ(Describe(r.root), "blk1{int5[1]; blob580\"de\"; int6[4]}");
            EXPECT_EQ(r.Diagnostics(), Diags{});
            EXPECT_EQ(r.fs.io.blobPos, static_cast<int32_t>(p));
            // blobForm tells how wide the length at blobPos is: 0 for 16 bits, 1 for 32 bits.
            // Whoever returns for the blob needs both values.
            EXPECT_EQ(r.fs.io.blobForm, 0u);
        }
    }
}

TEST(DeferredBlob, AnyDepthLongFormAndLaterBlobsLoaded) {
    for (int layout : LAYOUTS) {
        SCOPED_TRACE(layout);
        BlockBody b(layout);
        // The first blob in stream order is the deferred one, here two levels down. The state sits
        // in the stream object and not in a block, so the 580 in block 2 and the one in the root
        // both count as later blobs and are loaded.
        b.Block(2).Block(3).Hdr(0, SC_BLOB32, 580);
        const size_t p = b.size();
        b.U32(4).Raw({'a', 'b', 'c', 'd'}).End().Blob32(580, "y").End();
        b.Blob32(580, "x").End();
        BodyRead r(b, layout);
        r.Read(READ_ROOT);
        EXPECT_EQ(Describe(r.root), "blk1{blk2{blk3{}; blob580\"y\"}; blob580\"x\"}");
        EXPECT_EQ(r.Diagnostics(), Diags{});
        // The position still belongs to the innermost blob; loading the later ones has not moved
        // it.
        EXPECT_EQ(r.fs.io.blobPos, static_cast<int32_t>(p));
        EXPECT_EQ(r.fs.io.blobForm, 1u);
    }
}

// Only the whole tag 580 is deferred: in layouts 1 and 2 a blob whose whole
// tag is 1604 (580 in its low 10 bits) is loaded as a blob with tag 580, and
// the 580 after it, a repeat of that tag, is the one passed over.
TEST(DeferredBlob, ABlobWhoseLow10BitsAre580IsLoaded) {
    for (int layout : {1, 2}) {
        for (uint32_t subCode : {SC_BLOB16, SC_BLOB32}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", sub-code " << subCode);
            const bool large = subCode == SC_BLOB32;
            BlockBody b(layout);
            if (large) {
                // The header and length are written separately from the two data bytes, so the
                // position of the length can be worked out by stepping back 4 bytes here or 2 in
                // the short form.
                b.Blob32(1604, "ab").Hdr(0, subCode, 580).U32(2);
            } else {
                b.Blob16(1604, "ab").Hdr(0, subCode, 580).U16(2);
            }
            const size_t p = b.size() - (large ? 4 : 2);  // the deferred blob's length
            b.Raw({'d', 'e'}).Ints(6, {4}).End();
            BodyRead r(b, layout);
            r.Read();
            // The 580 draws the repeat diagnostic because an entry with that tag exists, but its
            // bytes "de" do not replace "ab": deferring takes precedence over reading a repeat in
            // place.
            EXPECT_EQ(Describe(r.root), "blk1{blob580\"ab\"; int6[4]}");
            EXPECT_EQ(r.Diagnostics(), (Diags{{16, 29, 580, 1}}));
            EXPECT_FALSE(r.fs.io.failed);
            EXPECT_EQ(r.fs.io.blobPos, static_cast<int32_t>(p));
            EXPECT_EQ(r.fs.io.blobForm, large ? 1u : 0u);
        }
    }
}

TEST(DeferredBlob, AString580IsNeverDeferredAndTheBlobAfterItIs) {
    BlockBody b(0);
    // The string before it has the same tag, so this blob is reported as a repeat. It is still the
    // first blob 580, and that is what makes it the deferred one; the string keeps its "s".
    b.Str16(580, "s").Hdr(0, SC_BLOB16, 580);
    const size_t p = b.size();
    b.U16(1).Raw({'b'}).Ints(6, {4}).End();
    BodyRead r(b, 0);
    r.Read();
    EXPECT_EQ(Describe(r.root), "blk1{str580\"s\"; int6[4]}");
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, 29, 580, 1}}));
    EXPECT_EQ(r.fs.io.blobPos, static_cast<int32_t>(p));
}

TEST(DeferredBlob, ATooLongDeferredBlobIsRefused) {
    BlockBody b(0);
    b.Hdr(0, SC_BLOB32, 580).U32(0x10000000).Ints(6, {4}).End();
    BodyRead r(b, 0);
    r.Read();
    EXPECT_EQ(Describe(r.root), "blk1{}");
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, 41, 580, 256}}));
    EXPECT_TRUE(r.fs.io.failed);
    // The header word takes bytes 0 and 1, so the length is at 2. The position and the form are
    // recorded before the length is judged, and they remain set after the refusal.
    EXPECT_EQ(r.fs.io.blobPos, 2);
    EXPECT_EQ(r.fs.io.blobForm, 1u);
}

TEST(DeferredBlob, AFailedTellEndsTheReadWithNothingPassedOver) {
    BlockBody b(0);
    b.Blob32(580, "abc").Ints(6, {4}).End();
    // A user stream whose tell fails. Deferring needs the current position, so this is the step
    // that breaks; loading a blob in the normal way would not show it.
    test::TellFailStream s(b.bytes());
    FLENT_IO io;
    io.InitUser(&s, 0, 0);
    {
        FLENT_BLK root(1, nullptr);
        ReadBlockBody(&root, io, READ_NESTED);
        EXPECT_EQ(Describe(root), "blk1{}");
    }
    EXPECT_EQ(test::Diags(io), (Diags{{16, 28, 0, 4}}));
    EXPECT_TRUE(io.failed);
    // No position was obtained, so blobPos does not name one. The form is set all the same, which
    // means that blobForm by itself does not show that a blob was deferred.
    EXPECT_EQ(io.blobPos, -1);
    EXPECT_EQ(io.blobForm, 1u);
    EXPECT_EQ(s.pos, 2u);  // just after the header word
    io.Done();
}

// ---------------------------------------------------------------- array32

TEST(Array32, TheCountWordChoosesKindAndSize) {
    struct Case {
        const char* name;
        uint32_t tag;
        uint32_t countWord;
        Build data;
        const char* expected;
        Diags diags;
    };
    // With the top two bits 00 the count is in 2-byte units, and a multiple of four makes doubles:
    // 0x14 is 20 units, or 5 doubles. 5 or 6 units make ints, and 0 makes an empty double array.
    // Tag 288 counts doubles directly and becomes 290, but keeps its tag with the other kinds.
    // Bits 26 to 29 have to be clear; if not, they are reported divided by 2^20, so bit 26 gives
    // 64.
    const Case cases[] = {
        {"int",
         7,
         0x40000005,
         [](BlockBody& b) { b.U16(1).U16(2).U16(3).U16(4).U16(0xFFFF); },
         "blk1{int7[1,2,3,4,-1]; int6[4]}",
         {}},
        {"double units",
         7,
         0x00000014,
         [](BlockBody& b) {
             b.F64(0.5, KEY).F64(1, KEY).F64(-2, KEY).F64(1e300, KEY).F64(-0.0, KEY);
         },
         "blk1{dbl7[0.5,1,-2,1e+300,-0]; int6[4]}",
         {}},
        {"odd units make ints",
         7,
         0x00000005,
         [](BlockBody& b) { b.U16(1).U16(2).U16(3).U16(4).U16(5); },
         "blk1{int7[1,2,3,4,5]; int6[4]}",
         {}},
        {"six units make ints",
         7,
         0x00000006,
         [](BlockBody& b) { b.Fill(12, 0); },
         "blk1{int7[0,0,0,0,0,0]; int6[4]}",
         {}},
        {"eight units make two doubles",
         7,
         0x00000008,
         [](BlockBody& b) { b.F64(3, KEY).F64(4, KEY); },
         "blk1{dbl7[3,4]; int6[4]}",
         {}},
        {"288 counts doubles",
         288,
         0x00000005,
         [](BlockBody& b) {
             for (int i = 1; i <= 5; ++i)
                 b.F64(i, KEY);
         },
         "blk1{dbl290[1,2,3,4,5]; int6[4]}",
         {}},
        {"float unchecked",
         7,
         0x80000003,
         [](BlockBody& b) { b.F32(1.5f, KEY).F32(12000000.0f, KEY).F32(-0.0f, KEY); },
         "blk1{flt7[1.5,12000000,-0]; int6[4]}",
         {}},
        {"lng",
         7,
         0xC0000003,
         [](BlockBody& b) { b.U32(1).U32(0xFFFFFFFF).U32(0x7FFFFFFF); },
         "blk1{lng7[1,-1,2147483647]; int6[4]}",
         {}},
        {"empty", 7, 0x00000000, [](BlockBody&) {}, "blk1{dbl7[]; int6[4]}", {}},
        {"288 with ints",
         288,
         0x40000002,
         [](BlockBody& b) { b.U16(8).U16(9); },
         "blk1{int288[8,9]; int6[4]}",
         {}},
        {"288 with a float",
         288,
         0x80000001,
         [](BlockBody& b) { b.F32(2.5f, KEY); },
         "blk1{flt288[2.5]; int6[4]}",
         {}},
        {"288 with a lng",
         288,
         0xC0000001,
         [](BlockBody& b) { b.U32(77); },
         "blk1{lng288[77]; int6[4]}",
         {}},
        {"bit 26", 7, 0x04000000, [](BlockBody&) {}, "blk1{}", {{16, 41, 7, 64}}},
        {"bits 26-29 under any kind",
         7,
         0xFC000000,
         [](BlockBody&) {},
         "blk1{}",
         {{16, 41, 7, 960}}},
        {"bit 29 under 288", 288, 0x20000000, [](BlockBody&) {}, "blk1{}", {{16, 41, 288, 512}}},
    };
    for (int layout : LAYOUTS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", layout " << layout);
            BlockBody b(layout);
            b.Array32(c.tag, c.countWord);
            c.data(b);
            b.Ints(6, {4}).End();
            BodyRead r(b, layout, 1, KEY);
            r.Read();
            EXPECT_EQ(Describe(r.root), c.expected);
            EXPECT_EQ(r.Diagnostics(), c.diags);
            // In this table a diagnostic means that the count word was refused, and a refusal sets
            // the flag and ends the read before int6.
            EXPECT_EQ(r.fs.io.failed, !c.diags.empty());
        }
    }
}

TEST(Array32, ShortDataDropsTheEntryAndNamesTheBlock) {
    struct Case {
        uint32_t tag;
        uint32_t countWord;
        size_t delivered;
        uint16_t code;
    };
    // Each row delivers less than the count word claims: 6 of 8 bytes for four ints, 30 of 40 for
    // ten lngs, 4 of 8 for two floats, 15 and 8 of 16 for two doubles. Ints report code 15, lngs
    // 19, and floats and doubles share 23.
    const Case cases[] = {
        {9, 0x40000004, 6, 15},  {9, 0xC000000A, 30, 19},  {9, 0x80000002, 4, 23},
        {9, 0x00000008, 15, 23}, {288, 0x00000002, 8, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.countWord);
        BlockBody b(0);
        b.Block(77).Array32(c.tag, c.countWord).Fill(c.delivered, 0x11);
        BodyRead r(b, 0);
        r.Read();
        // The array is removed altogether, even where whole elements had arrived. The diagnostic
        // names block 77 and not the array's own tag 9 or 288.
        EXPECT_EQ(Describe(r.root), "blk1{blk77{}}");
        EXPECT_EQ(r.Diagnostics(), (Diags{{16, c.code, 77, 2}}));
        EXPECT_TRUE(r.fs.io.failed);
    }
}

TEST(Array32, ACountWordCutShortLeavesAnEmptyDoubleArray) {
    struct Case {
        uint32_t tag;
        size_t bytes;
        const char* expected;
        Diags diags;
    };
    // The bytes that did arrive are not used as a count: the entry has no elements, the same
    // result as a count word of 0. With no byte at all there is no diagnostic either. The report
    // names the tag from the stream, 288, although the entry is stored as 290.
    const Case cases[] = {
        {288, 2, "blk1{blk77{dbl290[]}}", {{16, 12, 288, 2}}},
        {7, 3, "blk1{blk77{dbl7[]}}", {{16, 12, 7, 2}}},
        {7, 1, "blk1{blk77{dbl7[]}}", {{16, 12, 7, 2}}},
        {7, 0, "blk1{blk77{dbl7[]}}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << ", " << c.bytes);
        BlockBody b(0);
        b.Block(77).Hdr(0, SC_ARRAY32, c.tag).Fill(c.bytes, 0x40);
        BodyRead r(b, 0);
        r.Read();
        EXPECT_EQ(Describe(r.root), c.expected);
        EXPECT_EQ(r.Diagnostics(), c.diags);
        EXPECT_TRUE(r.fs.io.failed);
    }
}

// A short stream whose count word claims 256 MiB must not make the reader
// hold anything near that much.
TEST(Array32, AHostileCountHoldsNoMoreStorageThanTheStreamHas) {
    test::SeamGuard guard;
    BlockBody b(0);
    // The top bits say lng, and the count 0x03FFFFFF stays below bit 26, so the word itself is
    // accepted. It claims 4 bytes short of 256 MiB, with 16 bytes behind it.
    b.Array32(9, 0xC3FFFFFF).Fill(16, 0x22);
    BodyRead r(b, 0);
    r.Read();
    EXPECT_EQ(Describe(r.root), "blk1{}");
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, 19, 1, 2}}));
    // The largest single allocation has to stay under 1 MiB. Reserving the whole array from the
    // count word before reading any data would fail this check.
    EXPECT_LT(alloc_test::Get().largest, uint64_t{1} << 20);
}

// ---------------------------------------------------------------- attributes

TEST(Attributes, UserByteNumberAndNameAsWrittenInEveryLayout) {
    // The same three attributes in each layout. 0x2A41 sets user byte 2 to 0x41, which is 65;
    // 0x2405 sets the number to 5; 0x2002 announces a name of 2 bytes, and "ab" follows directly.
    // An end marker of 2, 3 or 4 zero bytes closes the body.
    const std::vector<uint8_t> bodies[] = {
        {0x41, 0x2A, 0x05, 0x24, 0x02, 0x20, 0x61, 0x62, 0x00, 0x00},
        {0x08, 0x2A, 0x41, 0x08, 0x24, 0x05, 0x08, 0x20, 0x02, 0x61, 0x62, 0x00, 0x00, 0x00},
        {0x41, 0x2A, 0x00, 0x01, 0x05, 0x24, 0x00, 0x01, 0x02, 0x20, 0x00, 0x01, 0x61, 0x62, 0x00,
         0x00, 0x00, 0x00},
    };
    for (int layout : LAYOUTS) {
        SCOPED_TRACE(layout);
        BodyRead r(bodies[layout], layout);
        r.Read();
        EXPECT_EQ(Describe(r.root), "blk1#5 'ab' u2=65{}");
        EXPECT_EQ(r.root.nameLength, 2);
        ASSERT_NE(r.root.name, nullptr);
        // The name is stored with a terminator that nameLength does not count and that is not in
        // the stream.
        EXPECT_EQ(r.root.name[2], '\0');
        EXPECT_EQ(r.Diagnostics(), Diags{});
        EXPECT_FALSE(r.fs.io.failed);
    }
}

TEST(Attributes, RepeatsWarnAndReplaceOtherPatternsArePassedOver) {
    struct Case {
        const char* name;
        Build build;
        const char* expected;
        Diags diags;
    };
    // A user byte warns when it replaces a value other than 0, so writing 0 first goes unnoticed.
    // Code 1 stands for a user byte, 2 for the number and 3 for the name. 0x2BFF is user byte 3
    // with 255, the highest that an attribute word reaches, and 0x2C00 is already ignored. 0x27FF
    // gives the largest number, 1023. A name of length 0 removes the earlier one and still warns.
    const Case cases[] = {
        {"user byte twice",
         [](BlockBody& b) { b.UserByte(2, 0x41).UserByte(2, 0x42); },
         "blk1 u2=66{}",
         {{4, 1, 1, 0}}},
        {"user byte after 0",
         [](BlockBody& b) { b.UserByte(2, 0).UserByte(2, 0x42); },
         "blk1 u2=66{}",
         {}},
        {"user byte back to 0",
         [](BlockBody& b) { b.UserByte(2, 0x41).UserByte(2, 0); },
         "blk1{}",
         {{4, 1, 1, 0}}},
        {"number twice", [](BlockBody& b) { b.Number(5).Number(7); }, "blk1#7{}", {{4, 2, 1, 0}}},
        {"name twice",
         [](BlockBody& b) { b.Name("ab").Name("xyz"); },
         "blk1 'xyz'{}",
         {{4, 3, 1, 0}}},
        {"empty name clears",
         [](BlockBody& b) { b.Name("ab").Attr(0x2000); },
         "blk1{}",
         {{4, 3, 1, 0}}},
        {"0x2BFF", [](BlockBody& b) { b.Attr(0x2BFF); }, "blk1 u3=255{}", {}},
        {"0x2C00", [](BlockBody& b) { b.Attr(0x2C00); }, "blk1{}", {}},
        {"0x27FF", [](BlockBody& b) { b.Attr(0x27FF); }, "blk1#1023{}", {}},
        {"0x3000 to 0x3FFF",
         [](BlockBody& b) { b.Attr(0x3000).Attr(0x3A55).Attr(0x3FFF); },
         "blk1{}",
         {}},
        {"after children",
         [](BlockBody& b) { b.Ints(6, {4}).Number(9).Name("n"); },
         "blk1#9 'n'{int6[4]}",
         {}},
    };
    for (int layout : LAYOUTS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", layout " << layout);
            BlockBody b(layout);
            c.build(b);
            b.End();
            BodyRead r(b, layout);
            r.Read();
            EXPECT_EQ(Describe(r.root), c.expected);
            EXPECT_EQ(r.Diagnostics(), c.diags);
            EXPECT_FALSE(r.fs.io.failed);
        }
    }
}

TEST(Attributes, ToldApartByTheLow16BitsAlone) {
    // Layout 2: a count field does not matter; low bits 0 are no attribute.
    BlockBody b(2);
    // The count fields 0xFF and 7 change nothing: the words are read as 0x2A41 and 0x2403. The
    // middle word has nothing in its low 16 bits and is passed over like other unknown patterns.
    b.Hdr(WT_ATTR, 0xFF, 0x2A41).Hdr(WT_ATTR, 0, 0).Hdr(WT_ATTR, 7, 0x2403).Ints(6, {4}).End();
    BodyRead r(b, 2);
    r.Read();
    EXPECT_EQ(Describe(r.root), "blk1#3 u2=65{int6[4]}");
    EXPECT_EQ(r.Diagnostics(), Diags{});
}

TEST(Attributes, ANameCutShortKeepsItsLengthWithZerosForTheMissingBytes) {
    for (int layout : LAYOUTS) {
        SCOPED_TRACE(layout);
        BlockBody b(layout);
        // The name announces 5 bytes and 2 arrive. There is no end marker, as the stream stops
        // inside the name.
        b.Attr(0x2005).Raw({'a', 'b'});
        BodyRead r(b, layout);
        r.Read();
        EXPECT_EQ(Describe(r.root), "blk1 'ab\\x00\\x00\\x00'{}");
        // The announced length stays, so the storage has to be zeroed beyond the bytes that
        // arrived. A string entry cut short behaves differently and shrinks to what it received.
        EXPECT_EQ(r.root.nameLength, 5);
        ASSERT_NE(r.root.name, nullptr);
        EXPECT_EQ(r.root.name[5], '\0');
        EXPECT_EQ(r.Diagnostics(), (Diags{{16, 14, 1, 2}}));
        EXPECT_TRUE(r.fs.io.failed);
    }
}

// ---------------------------------------------------------------- block numbers

TEST(BlockNumber, InferredFromTheThreeChildrenOfABlockWithTag3) {
    struct Case {
        const char* name;
        uint32_t blockTag;
        uint32_t length, lngCount, fltCount;
        uint32_t strForm;  // sub-code of child 95
        uint16_t number;   // a number attribute, 0 for none
        uint32_t omit;     // a child left out, 0 for none
        uint16_t expected;
    };
    // A number is inferred when the length of child 95 lies from 1024 to 16383, the lng count of
    // child 98 equals it and the float count of child 94 is twice as large: 16383 needs 16383 lngs
    // and 32766 floats. The other rows break one condition at a time, or show that a written
    // number, here 5, is kept.
    const Case cases[] = {
        {"1024", 3, 1024, 1024, 2048, SC_STR16, 0, 0, 1024},
        {"16383", 3, 16383, 16383, 32766, SC_STR16, 0, 0, 16383},
        {"1023", 3, 1023, 1023, 2046, SC_STR16, 0, 0, 0},
        {"16384", 3, 16384, 16384, 32768, SC_STR16, 0, 0, 0},
        {"blob", 3, 1024, 1024, 2048, SC_BLOB16, 0, 0, 1024},
        {"long string", 3, 1024, 1024, 2048, SC_STR32, 0, 0, 1024},
        {"lng count off", 3, 1024, 1023, 2048, SC_STR16, 0, 0, 0},
        {"flt count low", 3, 1024, 1024, 2047, SC_STR16, 0, 0, 0},
        {"flt count high", 3, 1024, 1024, 2049, SC_STR16, 0, 0, 0},
        {"number attribute", 3, 1024, 1024, 2048, SC_STR16, 5, 0, 5},
        {"tag 4", 4, 1024, 1024, 2048, SC_STR16, 0, 0, 0},
        {"no flt", 3, 1024, 1024, 2048, SC_STR16, 0, 94, 0},
        {"no lng", 3, 1024, 1024, 2048, SC_STR16, 0, 98, 0},
        {"no string", 3, 1024, 1024, 2048, SC_STR16, 0, 95, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockBody b(0);
        b.Block(c.blockTag);
        if (c.number != 0) b.Number(c.number);
        // An array under tag 94 or 98 uses the form with a 16-bit count, since even 1024 elements
        // exceed the short form. The largest count in the table, 32768, still fits.
        if (c.omit != 94) b.Hdr(WT_FLT_U16, 0, 94).U16(static_cast<uint16_t>(c.fltCount));
        if (c.omit != 94) b.Fill(size_t{c.fltCount} * 4, 0);
        if (c.omit != 98) b.Hdr(WT_LNG_U16, 0, 98).U16(static_cast<uint16_t>(c.lngCount));
        if (c.omit != 98) b.Fill(size_t{c.lngCount} * 4, 0);
        const std::string text(c.length, 'x');
        if (c.omit != 95) {
            if (c.strForm == SC_STR32) {
                b.Text32(c.strForm, 95, text);
            } else {
                b.Text16(c.strForm, 95, text);
            }
        }
        // The first marker closes the block under test, which is when its number is inferred; the
        // second closes the root.
        b.End().End();
        BodyRead r(b, 0);
        r.Read();
        const auto* blk = static_cast<const FLENT_BLK*>(ChildAt(r.root, 0));
        ASSERT_NE(blk, nullptr);
        EXPECT_EQ(blk->blockNumber, c.expected);
        EXPECT_EQ(r.Diagnostics(), Diags{});
    }
}

TEST(BlockNumber, ARepeatedBlockClosesAgainAtItsSecondEndMarker) {
    BlockBody b(0);
    // At this end marker the block has its string but neither array, so no number can be inferred
    // yet.
    b.Block(3).Str16(95, std::string(1024, 'x')).End();
    b.Block(3).Hdr(WT_FLT_U16, 0, 94).U16(2048).Fill(2048 * 4, 0);
    // The second body goes into the same block, which now has all three children when it closes
    // again. The inference therefore has to look at the whole block and not just at what this pass
    // has read.
    b.Hdr(WT_LNG_U16, 0, 98).U16(1024).Fill(1024 * 4, 0).End().End();
    BodyRead r(b, 0);
    r.Read();
    const auto* blk = static_cast<const FLENT_BLK*>(ChildAt(r.root, 0));
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(ChildCount(r.root), 1u);
    EXPECT_EQ(blk->blockNumber, 1024);
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, 29, 3, 1}}));
}

// ---------------------------------------------------------------- truncation

// An entry that is complete once the body reaches `end`, found by child
// indexes from the root (a list's index picks a member).
struct Landmark {
    // The body's size right after the entry was written. A prefix of at least this many bytes
    // contains the entry completely.
    size_t end;
    std::vector<size_t> path;
    std::string expected;
};

// Follows the path one level at a time, counting siblings through next. {2, 1, 0} means the root's
// third child, its second child, and that one's first child. The result is null when an index runs
// past the siblings, which the caller has to check.
const FLENT* At(const FLENT_BLK& root, const std::vector<size_t>& path) {
    const FLENT* e = &root;
    for (size_t i : path) {
        if (e == nullptr) return nullptr;
        // Blocks and lists keep what they hold behind different calls. A step may start from a
        // block or a list alone; other kinds have nothing to index.
        const FLENT* c = e->kind == KIND_BLK ? e->FirstChild() : e->FirstMember();
        for (; c != nullptr && i > 0; --i)
            c = c->next;
        e = c;
    }
    return e;
}

TEST(Truncation, EveryPrefixOfAMultiLevelStreamKeepsWhatWasReadAndFails) {
    for (int layout : LAYOUTS) {
        SCOPED_TRACE(layout);
        BlockBody b(layout);
        std::vector<Landmark> marks;
        // Has to be called directly after the entry has been written, because it records the
        // current size. The path may lead into blocks that are still open: it is resolved later,
        // in the tree that the reader builds.
        auto mark = [&](std::vector<size_t> path, std::string expected) {
            marks.push_back({b.size(), std::move(path), std::move(expected)});
        };
        b.UserByte(1, 9).Name("nm").Ints(5, {1, 2});
        mark({0}, "int5[1,2]");
        b.Str16(6, "hello");
        mark({1}, "str6\"hello\"");
        b.Block(7).Number(4).FltsU16(1, {1.5f}, KEY);
        mark({2, 0}, "flt1[1.5]");
        b.Block(8).Str32(2, "deep");
        mark({2, 1, 0}, "str2\"deep\"");
        b.Array32(3, 0xC0000002).U32(10).U32(20);
        mark({2, 1, 1}, "lng3[10,20]");
        b.End();
        mark({2, 1}, "blk8{str2\"deep\"; lng3[10,20]}");
        b.End();
        mark({2}, "blk7#4{flt1[1.5]; blk8{str2\"deep\"; lng3[10,20]}}");
        b.Member(9).Ints(1, {3}).End();
        mark({3, 0}, "blk9{int1[3]}");
        b.Member(9).Blob16(2, "b").End();
        mark({3, 1}, "blk9{blob2\"b\"}");
        b.Array32(10, 0x00000004).F64(6.25, KEY);
        mark({4}, "dbl10[6.25]");
        b.LngsU16(11, {7});
        mark({5}, "lng11[7]");
        b.End();

        const std::vector<uint8_t>& all = b.bytes();
        // The last round takes the whole stream and is the one that must not fail. Every shorter
        // prefix lacks at least a part of the root's end marker.
        for (size_t k = 0; k <= all.size(); ++k) {
            SCOPED_TRACE(k);
            const std::vector<uint8_t> prefix(all.begin(),
                                              all.begin() + static_cast<std::ptrdiff_t>(k));
            BodyRead r(prefix, layout, 1, KEY);
            r.Read();
            EXPECT_EQ(r.fs.io.failed, k < all.size());
            // The depth returns to 0 even when the read breaks off inside nested blocks, so each
            // level has to undo its own step on the way out.
            EXPECT_EQ(r.fs.io.depth, 0u);
            for (const Landmark& m : marks) {
                // The entry is not complete in this prefix. It may be missing, partial or dropped,
                // so nothing is checked about it.
                if (m.end > k) continue;
                const FLENT* e = At(r.root, m.path);
                ASSERT_NE(e, nullptr) << "entry ending at " << m.end;
                EXPECT_EQ(Describe(*e), m.expected);
            }
            if (k == all.size()) {
                EXPECT_EQ(Describe(r.root),
                          "blk1 'nm' u1=9{int5[1,2]; str6\"hello\"; blk7#4{flt1[1.5]; "
                          "blk8{str2\"deep\"; lng3[10,20]}}; list9(2)[blk9{int1[3]}, "
                          "blk9{blob2\"b\"}]; dbl10[6.25]; lng11[7]}");
                EXPECT_EQ(r.Diagnostics(), Diags{});
            }
        }
    }
}

TEST(Truncation, AStringCutTwoLevelsDownKeepsTheBytesThatArrived) {
    BlockBody b(0);
    // Two of four announced bytes arrive, inside block 8 inside block 7, and none of the three
    // blocks is closed.
    b.Ints(5, {1}).Block(7).Block(8).Hdr(0, SC_STR32, 2).U32(4).Raw({'d', 'e'});
    BodyRead r(b, 0);
    r.Read();
    // The string's length shrinks to the 2 bytes it received, and both unfinished blocks stay in
    // the tree. An array with a 32-bit count word would have been dropped at this point.
    EXPECT_EQ(Describe(r.root), "blk1{int5[1]; blk7{blk8{str2\"de\"}}}");
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, 14, 2, 2}}));
    EXPECT_TRUE(r.fs.io.failed);
}

// ---------------------------------------------------------------- no memory

TEST(NoMemory, EachFailedAllocationHasItsDiagnosticAndLeaksNothing) {
    struct Case {
        const char* name;
        Build build;
        // The "data" cases use 3: block 77 is the first allocation, the array entry the second and
        // its storage the third. "second name" uses 3 as well: the first name, the record of the
        // repeat diagnostic, then the new name.
        uint64_t failAt;  // the allocation that fails, counted from the read's start
        const char* expected;
        Diags diags;
        bool failed;
    };
    // A failed entry or element allocation stops the read, while a failed name does not: the block
    // goes without a name, int6 is read and the flag stays clear. This requires the name's bytes
    // to be taken from the stream anyway, as "name cut short" shows with its diagnostic for
    // missing data. In "member block" the list was already made and remains, empty.
    const Case cases[] = {
        {"short int",
         [](BlockBody& b) { b.Ints(5, {1}).Ints(6, {2}); },
         1,
         "blk1{}",
         {{16, 30, 5, 1}},
         true},
        {"counted int",
         [](BlockBody& b) { b.IntsU16(5, {1}); },
         1,
         "blk1{}",
         {{16, 30, 5, 1}},
         true},
        {"string", [](BlockBody& b) { b.Str16(5, "a"); }, 1, "blk1{}", {{16, 30, 5, 1}}, true},
        {"long blob", [](BlockBody& b) { b.Blob32(5, "a"); }, 1, "blk1{}", {{16, 30, 5, 1}}, true},
        {"block", [](BlockBody& b) { b.Block(5).End(); }, 1, "blk1{}", {{16, 30, 5, 1}}, true},
        {"list", [](BlockBody& b) { b.Member(5).End(); }, 1, "blk1{}", {{16, 30, 5, 1}}, true},
        {"array32 entry",
         [](BlockBody& b) { b.Array32(5, 0x40000001).U16(1); },
         1,
         "blk1{}",
         {{16, 30, 5, 1}},
         true},
        {"array32 double under 288",
         [](BlockBody& b) { b.Array32(288, 1).F64(1); },
         1,
         "blk1{}",
         {{16, 30, 290, 1}},
         true},
        {"array32 int data",
         [](BlockBody& b) { b.Block(77).Array32(5, 0x40000001).U16(1).End(); },
         3,
         "blk1{blk77{}}",
         {{16, 36, 77, 0xFFFF}},
         true},
        {"array32 lng data",
         [](BlockBody& b) { b.Block(77).Array32(5, 0xC0000001).U32(1).End(); },
         3,
         "blk1{blk77{}}",
         {{16, 37, 77, 0xFFFF}},
         true},
        {"array32 flt data",
         [](BlockBody& b) { b.Block(77).Array32(5, 0x80000001).U32(1).End(); },
         3,
         "blk1{blk77{}}",
         {{16, 38, 77, 0xFFFF}},
         true},
        {"array32 dbl data",
         [](BlockBody& b) { b.Block(77).Array32(5, 4).F64(1).End(); },
         3,
         "blk1{blk77{}}",
         {{16, 38, 77, 0xFFFF}},
         true},
        {"member block",
         [](BlockBody& b) { b.Member(7).Ints(1, {1}).End(); },
         2,
         "blk1{list7(0)[]}",
         {{16, 39, 7, 0}},
         true},
        {"name", [](BlockBody& b) { b.Name("abc").Ints(6, {4}); }, 1, "blk1{int6[4]}", {}, false},
        {"second name",
         [](BlockBody& b) { b.Name("ab").Name("xyz").Ints(6, {4}); },
         3,
         "blk1{int6[4]}",
         {{4, 3, 1, 0}},
         false},
        {"name cut short",
         [](BlockBody& b) {
             b.Attr(0x2005).Raw({'a', 'b'});
         },
         1,
         "blk1{}",
         {{16, 14, 1, 2}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SeamGuard guard;
        const uint64_t before = alloc_test::Get().outstanding;
        {
            BlockBody b(0);
            c.build(b);
            b.End();
            BodyRead r(b, 0);
            // Armed after the body and the reader have been built, so the count starts with the
            // read itself.
            alloc_test::FailNth(c.failAt);
            r.Read();
            // Confirms that the read got as far as the chosen allocation. Without this check a
            // case whose number is too high would run without any failure.
            EXPECT_EQ(alloc_test::Get().failures, 1u);
            // In "second name" the old name is gone as well: it is given up before storage for the
            // new one is obtained, so a failure leaves the block with no name.
            EXPECT_EQ(Describe(r.root), c.expected);
            EXPECT_EQ(r.Diagnostics(), c.diags);
            EXPECT_EQ(r.fs.io.failed, c.failed);
        }
        EXPECT_EQ(alloc_test::Get().outstanding, before);
    }
}

TEST(NoMemory, TheTemporaryForARepeatOfAnotherClass) {
    test::SeamGuard guard;
    BlockBody b(0);
    b.Str16(5, "a").Ints(6, {4}).End();
    BodyRead r(b, 0);
    // The earlier entry is added by hand before the failure is armed, so its allocation is not
    // counted. A string under tag 5 then meets an int entry and needs a temporary of its own
    // class.
    r.root.Append(new FLENT_INT(5, &r.root));
    alloc_test::FailNth(2);  // 1: the record of diagnostic 29, 2: the temporary
    r.Read();
    // The earlier entry is untouched, and int6 is not read: without the temporary there is nowhere
    // to read the string into, and the failure ends the read.
    EXPECT_EQ(Describe(r.root), "blk1{int5[]}");
    EXPECT_EQ(r.Diagnostics(), (Diags{{16, 29, 5, 1}, {16, 30, 5, 1}}));
    EXPECT_TRUE(r.fs.io.failed);
}

}  // namespace
}  // namespace flent
