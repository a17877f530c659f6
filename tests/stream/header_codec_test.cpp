// SPDX-License-Identifier: Apache-2.0
// The header-word codec in its three layouts: field extraction, the bytes of
// header words, attribute words and end markers, short reads, and the range
// checks of the writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/backends.h"
#include "stream/flent_io.h"
#include "tests/stream/fake_user_stream.h"
#include "tests/stream_helpers.h"

namespace flent {
namespace {

using test::Bytes;
using test::Diag;
using test::Diags;
using test::FakeUserStream;
using test::FileStream;

// Context tag handed to the calls under test. It comes back as the third field of an expected Diag
// and never shows up in the expected bytes, so a report can be matched to its call while the wire
// data stays independent of it.
constexpr uint16_t TAG = 0x1234;
using V = std::vector<uint8_t>;

// A variant-0 stream whose root block (tag 1) holds the string "abc" under
// tag 979, as bytes written out by hand for each variant.
V WorkedExample(uint16_t variant) {
    // The magic word carries the variant: 0x12EF54DC + 2 = 0x12EF54DE selects variant 2. The six
    // header words repeat one byte each, so word 3, which becomes the key, is 0x03030303 and
    // cannot be mistaken for a neighbour.
    Bytes b;
    b.U32(0x12EF54DC + variant);
    for (uint32_t w = 1; w <= 6; ++w)
        b.U32(w * 0x01010101u);
    switch (variant) {
        case 1:
            // Variant 1 stores its 24-bit words most significant byte first, so the string word
            // 0x0083D3 is 00 83 D3. The other two layouts are little-endian: variant 0 stores
            // 0x0BD3 as D3 0B.
            b.Raw({0x00, 0x40, 0x01, 0x00, 0x83, 0xD3});
            break;
        case 2:
            b.Raw({0x01, 0x00, 0x01, 0x00, 0xD3, 0x03, 0x02, 0x00});
            break;
        default:
            b.Raw({0x01, 0x04, 0xD3, 0x0B});
            break;
    }
    // The string's length and characters are the same in all variants; only the words around them
    // change width. The end marker is a zero word, so its length has to follow the variant: 2, 3
    // or 4 bytes.
    b.Raw({0x03, 0x00}).Text("abc");
    b.Fill(variant == 1 ? 3 : variant == 2 ? 4 : 2, 0x00);
    return b.v;
}

TEST(WorkedExample, WritingGivesTheBytesOfEachVariant) {
    // 28 bytes of magic and header words, 5 of string length and text, and three words (root,
    // string, end marker) of 2, 3 or 4 bytes: 33 + 3 * 2 = 39, 33 + 3 * 3 = 42, 33 + 3 * 4 = 45.
    const size_t lengths[] = {39, 42, 45};
    for (uint16_t variant = 0; variant <= 2; ++variant) {
        SCOPED_TRACE(variant);
        // The context is given its variant here because writing the magic word is a plain WriteU32
        // with a value the test supplies. The two must agree, or the words that follow would have
        // a layout the magic word does not announce.
        FileStream s({}, variant);
        FLENT_IO& io = s.io;
        io.WriteU32(0x12EF54DC + variant, 0);
        for (uint32_t w = 1; w <= 6; ++w)
            io.WriteU32(w * 0x01010101u, 0);
        EXPECT_TRUE(io.WriteHeaderWord(WT_EXT, SC_BLOCK, 1));
        EXPECT_TRUE(io.WriteHeaderWord(WT_EXT, SC_STR16, 979));
        io.WriteU16(3, 979);
        io.WriteData("abc", 3, 979);
        EXPECT_TRUE(io.WriteEndMarker(1));
        EXPECT_FALSE(io.failed);
        EXPECT_TRUE(Diags(io).empty());
        EXPECT_EQ(s.Contents(), WorkedExample(variant));
        EXPECT_EQ(s.Contents().size(), lengths[variant]);
    }
}

TEST(WorkedExample, ReadingDecodesEveryWord) {
    const uint32_t rootWords[] = {0x0401, 0x004001, 0x00010001};
    const uint32_t stringWords[] = {0x0BD3, 0x0083D3, 0x000203D3};
    for (uint16_t variant = 0; variant <= 2; ++variant) {
        SCOPED_TRACE(variant);
        // The context starts as variant 0 with key 0, so the variant and key checked below can
        // only have come from the stream. ReadFileHeader has to switch the variant before it reads
        // the root word, whose width depends on it.
        FileStream s(WorkedExample(variant), 0, 0);
        FLENT_IO& io = s.io;
        uint32_t word = 0xDEAD;
        ASSERT_TRUE(io.ReadFileHeader(&word, false));
        EXPECT_EQ(io.variant, variant);
        EXPECT_EQ(word, rootWords[variant]);
        EXPECT_EQ(io.HeaderTag(word), 1);
        EXPECT_EQ(io.key, 0x03030303u);

        ASSERT_TRUE(io.ReadHeaderWord(&word, 1));
        EXPECT_EQ(word, stringWords[variant]);
        EXPECT_EQ(io.HeaderType(word), WT_EXT);
        EXPECT_EQ(io.HeaderCount(word), SC_STR16);
        EXPECT_EQ(io.HeaderTag(word), 979);
        EXPECT_EQ(io.ReadU16(979), 3);
        // ReadText stores a terminator after the 3 characters, so the buffer needs one byte more
        // than the count passed. It returns the number of bytes missing, so 0 means the whole
        // string arrived.
        char text[4];
        EXPECT_EQ(io.ReadText(text, 3, 979), 0u);
        EXPECT_EQ(std::string(text), "abc");

        // An end marker is a successful read that yields 0. Since a failed read also stores 0, a
        // caller has to look at the return value to tell the end of a block from the end of the
        // stream.
        ASSERT_TRUE(io.ReadHeaderWord(&word, 1));
        EXPECT_EQ(word, 0u);
        EXPECT_TRUE(Diags(io).empty());
    }
}

// ---------------------------------------------------------------- fields

TEST(HeaderFields, EachLayoutTakesItsOwnBits) {
    // Splits by hand: 0x2BFF in layout 0 is 0x2000 (type 1) + 0x0800 (count 2) + 0x03FF (tag). In
    // layout 1 the type starts at bit 19 and the count at bit 14, so 0x004001 is count 1, tag 1.
    // Variant 0x0101 shows that the whole number is compared, not just its low byte.
    struct Case {
        uint16_t variant;
        uint32_t word;
        uint16_t type, count, tag;
    } const cases[] = {
        {0, 0xFFFF, 7, 7, 1023},
        {0, 0x03FF, 0, 0, 1023},  // an end marker whatever the tag bits hold
        {0, 0x2BFF, 1, 2, 0x3FF},
        {0, 0xA400, 5, 1, 0},
        {1, 0xFFFFFF, 31, 31, 16383},
        {1, 0xF80000, 31, 0, 0},
        {1, 0x07C000, 0, 31, 0},
        {1, 0x004001, 0, 1, 1},
        {2, 0xFFFFFFFF, 255, 255, 65535},
        {2, 0x01020304, 1, 2, 0x0304},
        {2, 0x00010001, 0, 1, 1},
        // Every variant number other than 1 and 2 is layout 0.
        {3, 0xFFFF, 7, 7, 1023},
        {7, 0x0BD3, 0, 2, 979},
        {0xFFFF, 0x0BD3, 0, 2, 979},
        {0x0101, 0x2BFF, 1, 2, 0x3FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " word " << c.word);
        FLENT_IO io;
        // No file is needed: taking a word apart depends on the context's variant and nothing
        // else.
        io.Init(nullptr, 0, c.variant);
        EXPECT_EQ(io.HeaderType(c.word), c.type);
        EXPECT_EQ(io.HeaderCount(c.word), c.count);
        EXPECT_EQ(io.HeaderTag(c.word), c.tag);
        io.Done();
    }
}

// ---------------------------------------------------------------- attribute words

struct AttrCase {
    // The expected bytes of one attribute of each kind, and of an end marker, in one variant. The
    // 16-bit attribute is the same throughout: slot 2 with value 0x41 is 0x2800 + 0x0200 + 0x41 =
    // 0x2A41. Layout 1 puts 0x08 in front of it, and layout 2 adds 0x01000000 before storing it
    // little-endian.
    uint16_t variant;
    V userByte, number, name, end;
};

TEST(AttributeWords, BytesInEachVariant) {
    const AttrCase cases[] = {
        {0, {0x41, 0x2A}, {0x05, 0x24}, {0x02, 0x20, 'a', 'b'}, {0, 0}},
        {1, {0x08, 0x2A, 0x41}, {0x08, 0x24, 0x05}, {0x08, 0x20, 0x02, 'a', 'b'}, {0, 0, 0}},
        {2,
         {0x41, 0x2A, 0x00, 0x01},
         {0x05, 0x24, 0x00, 0x01},
         {0x02, 0x20, 0x00, 0x01, 'a', 'b'},
         {0, 0, 0, 0}},
        {7, {0x41, 0x2A}, {0x05, 0x24}, {0x02, 0x20, 'a', 'b'}, {0, 0}},
        {0xFFFF, {0x41, 0x2A}, {0x05, 0x24}, {0x02, 0x20, 'a', 'b'}, {0, 0}},
    };
    for (const AttrCase& c : cases) {
        SCOPED_TRACE(c.variant);
        // The lambdas capture nothing, which lets them convert to plain function pointers. Each
        // step gets a fresh stream, so the contents compared are those of a single call. The name
        // step passes "abc" with length 2: the length decides what is written, not the terminator.
        struct Step {
            bool (*write)(FLENT_IO&);
            const V* want;
        } const steps[] = {
            {[](FLENT_IO& io) { return io.WriteUserByteWord(2, 0x41, TAG); }, &c.userByte},
            {[](FLENT_IO& io) { return io.WriteBlockNumberWord(5, TAG); }, &c.number},
            {[](FLENT_IO& io) { return io.WriteBlockNameWord(2, "abc", TAG); }, &c.name},
            {[](FLENT_IO& io) { return io.WriteEndMarker(TAG); }, &c.end},
        };
        for (const Step& st : steps) {
            FileStream s({}, c.variant);
            EXPECT_TRUE(st.write(s.io));
            EXPECT_EQ(s.Contents(), *st.want);
            EXPECT_FALSE(s.io.failed);
            EXPECT_TRUE(Diags(s.io).empty());
        }
    }
}

// The largest values that still fit: slot 7 gives 0x2800 + 0x0700 + 1 = 0x2F01, and number 1023
// gives 0x2400 + 0x03FF = 0x27FF. An empty name may come with a null pointer, and just its word
// goes out.
TEST(AttributeWords, LimitsOfEachField) {
    struct Case {
        const char* name;
        bool (*write)(FLENT_IO&);
        V want;  // variant 0
    } const cases[] = {
        {"slot 3 value 0xFF",
         [](FLENT_IO& io) { return io.WriteUserByteWord(3, 0xFF, 0); },
         {0xFF, 0x2B}},
        {"slot 7 value 1",
         [](FLENT_IO& io) { return io.WriteUserByteWord(7, 1, 0); },
         {0x01, 0x2F}},
        {"number 1023",
         [](FLENT_IO& io) { return io.WriteBlockNumberWord(1023, 0); },
         {0xFF, 0x27}},
        {"empty name",
         [](FLENT_IO& io) { return io.WriteBlockNameWord(0, nullptr, 0); },
         {0x00, 0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileStream s({});
        EXPECT_TRUE(c.write(s.io));
        EXPECT_EQ(s.Contents(), c.want);
        EXPECT_TRUE(Diags(s.io).empty());
    }
    // The longest name: 1023 bytes after the word 0x23FF.
    FileStream s({});
    const std::string name(1023, 'n');
    EXPECT_TRUE(s.io.WriteBlockNameWord(1023, name.data(), 0));
    EXPECT_EQ(s.Contents(), Bytes().Raw({0xFF, 0x23}).Text(name).v);
}

// One step past a limit would turn an attribute into another kind: number 1024 would give 0x2400 +
// 0x0400 = 0x2800, which is user byte slot 0. The limits are those of the attribute's own fields,
// so they hold in variants 1 and 2 too, although header tags there can be larger.
TEST(AttributeWords, OutOfRangeArgumentsFailWithCode7AndWriteNothing) {
    struct Case {
        const char* name;
        bool (*write)(FLENT_IO&);
    } const cases[] = {
        {"slot 8", [](FLENT_IO& io) { return io.WriteUserByteWord(8, 1, TAG); }},
        {"slot 0xFFFF", [](FLENT_IO& io) { return io.WriteUserByteWord(0xFFFF, 1, TAG); }},
        {"number 1024", [](FLENT_IO& io) { return io.WriteBlockNumberWord(1024, TAG); }},
        {"name of 1024",
         [](FLENT_IO& io) {
             // Static storage keeps the lambda free of captures, so it still converts to a
             // function pointer, and the 1024 bytes are built once for all variants.
             static const std::string name(1024, 'n');
             return io.WriteBlockNameWord(1024, name.data(), TAG);
         }},
    };
    for (uint16_t variant = 0; variant <= 2; ++variant) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", variant " << variant);
            FileStream s({}, variant);
            EXPECT_FALSE(c.write(s.io));
            EXPECT_TRUE(s.io.failed);
            EXPECT_EQ(Diags(s.io), (std::vector<Diag>{{16, 7, TAG, 1}}));
            EXPECT_TRUE(s.Contents().empty());
        }
    }
}

// A back-end that refuses the write gives the same report as an argument out of range: code 7, the
// flag set and false returned. The end marker is included because it reports too, whereas
// WriteHeaderWord leaves reporting to its caller.
TEST(AttributeWords, FailedWritesReportCode7) {
    const uint8_t none[1] = {0};
    struct Case {
        const char* name;
        bool (*write)(FLENT_IO&);
    } const cases[] = {
        {"user byte", [](FLENT_IO& io) { return io.WriteUserByteWord(1, 1, TAG); }},
        {"number", [](FLENT_IO& io) { return io.WriteBlockNumberWord(1, TAG); }},
        {"name", [](FLENT_IO& io) { return io.WriteBlockNameWord(1, "x", TAG); }},
        {"end marker", [](FLENT_IO& io) { return io.WriteEndMarker(TAG); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FLENT_IO io;
        io.InitFlat(NewFlatBuf(none, 1), 0, 0);  // a flat buffer is never written
        EXPECT_FALSE(c.write(io));
        EXPECT_TRUE(io.failed);
        // The name's bytes are not attempted once the word failed.
        EXPECT_EQ(Diags(io), (std::vector<Diag>{{16, 7, TAG, 1}}));
        io.Done();
    }
}

// The true result speaks for the word alone. A caller that needs to know whether the name arrived
// must check the failed flag as well. The budget of one write works because the 4-byte word goes
// out in a single call, leaving nothing for the name.
TEST(AttributeWords, NameBytesThatFailReportCode10AndTheWordStillCounts) {
    FakeUserStream user;
    user.writesLeft = 1;  // the word goes out, the name does not
    FLENT_IO io;
    io.InitUser(&user, 0, 2);
    EXPECT_TRUE(io.WriteBlockNameWord(2, "ab", TAG));
    EXPECT_TRUE(io.failed);
    EXPECT_EQ(Diags(io), (std::vector<Diag>{{16, 10, TAG, 1}}));
    EXPECT_EQ(user.bytes, (V{0x02, 0x20, 0x00, 0x01}));
    io.Done();
}

// The attribute and end marker writers ignore a flag that was set earlier, but the name's bytes
// are skipped while it is set. The stream then holds 08 20 02, announcing two bytes, directly
// followed by the end marker 00 00 00. None of this adds a report.
TEST(AttributeWords, WrittenEvenWhileTheFlagIsSetButNameBytesAreNot) {
    FileStream s({}, 1);
    s.io.failed = true;
    EXPECT_TRUE(s.io.WriteUserByteWord(0, 9, TAG));
    EXPECT_TRUE(s.io.WriteBlockNumberWord(3, TAG));
    EXPECT_TRUE(s.io.WriteBlockNameWord(2, "ab", TAG));
    EXPECT_TRUE(s.io.WriteEndMarker(TAG));
    EXPECT_TRUE(s.io.failed);
    EXPECT_TRUE(Diags(s.io).empty());
    EXPECT_EQ(s.Contents(),
              (V{0x08, 0x28, 0x09, 0x08, 0x24, 0x03, 0x08, 0x20, 0x02, 0x00, 0x00, 0x00}));
}

// ---------------------------------------------------------------- WriteHeaderWord

TEST(WriteHeaderWord, RangeChecksReturnFalseAndLeaveTheFlagAlone) {
    // For each layout, the largest fields are accepted and one more in a field is refused. Layout
    // 2 has no refused tag because its 16-bit field takes every uint16_t value. Variant 7 refuses
    // tag 1024, so unknown variants share the limits of layout 0 as well as its packing.
    struct Case {
        uint16_t variant;
        uint16_t type, count, tag;
        V want;  // empty: refused
    } const cases[] = {
        {0, 7, 7, 1023, {0xFF, 0xFF}},
        {0, 8, 0, 0, {}},
        {0, 0, 8, 0, {}},
        {0, 0, 0, 1024, {}},
        {0, 5, 1, 0, {0x00, 0xA4}},
        {7, 7, 7, 1023, {0xFF, 0xFF}},
        {7, 0, 0, 1024, {}},
        {0xFFFF, 0, 1, 1, {0x01, 0x04}},
        {1, 31, 31, 16383, {0xFF, 0xFF, 0xFF}},
        {1, 32, 0, 0, {}},
        {1, 0, 32, 0, {}},
        {1, 0, 0, 16384, {}},
        {1, 0, 1, 1, {0x00, 0x40, 0x01}},
        {2, 255, 255, 65535, {0xFF, 0xFF, 0xFF, 0xFF}},
        {2, 256, 0, 0, {}},
        {2, 0, 256, 0, {}},
        {2, 0, 1, 1, {0x01, 0x00, 0x01, 0x00}},
        {2, 8, 3, 0x1234, {0x34, 0x12, 0x03, 0x08}},
    };
    for (const Case& c : cases) {
        // Running each case with the flag clear and set shows that the flag neither blocks the
        // write nor is changed by it. A refused word reports nothing, so the return value is the
        // sole sign of it.
        for (bool flagBefore : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "variant " << c.variant << " type " << c.type << " count " << c.count
                         << " tag " << c.tag << " flag " << flagBefore);
            FileStream s({}, c.variant);
            s.io.failed = flagBefore;
            EXPECT_EQ(s.io.WriteHeaderWord(c.type, c.count, c.tag), !c.want.empty());
            EXPECT_EQ(s.io.failed, flagBefore);
            EXPECT_TRUE(Diags(s.io).empty());
            // An empty `want` serves twice: it predicts the false result above and requires here
            // that a refused word left no bytes behind.
            EXPECT_EQ(s.Contents(), c.want);
        }
    }
}

// Even a failed write, as opposed to a refused field, is silent here. The attribute writers turn
// such a failure into code 7; direct callers of WriteHeaderWord have to act on the false
// themselves.
TEST(WriteHeaderWord, WithoutAWritableBackEndReturnsFalseQuietly) {
    FLENT_IO io;
    io.Init(nullptr, 0, 0);
    EXPECT_FALSE(io.WriteHeaderWord(0, 1, 1));
    EXPECT_FALSE(io.failed);
    EXPECT_TRUE(Diags(io).empty());
    io.Done();
}

// ---------------------------------------------------------------- ReadHeaderWord

TEST(ReadHeaderWord, ReadsTheWidthOfTheVariant) {
    // The trailing 0xEE must stay unread, which the file position proves. The bytes of a word
    // differ enough to expose a wrong order: 01 02 03 FF read as layout 2 is 0xFF030201.
    struct Case {
        uint16_t variant;
        V bytes;
        uint32_t word;
        long after;  // file position afterwards
    } const cases[] = {
        {0, {0xD3, 0x0B, 0xEE}, 0x0BD3, 2},
        {7, {0xD3, 0x0B, 0xEE}, 0x0BD3, 2},
        {0xFFFF, {0xD3, 0x0B, 0xEE}, 0x0BD3, 2},
        {1, {0x00, 0x83, 0xD3, 0xEE}, 0x0083D3, 3},
        {1, {0xFF, 0x00, 0x01}, 0xFF0001, 3},
        {2, {0xD3, 0x03, 0x02, 0x00, 0xEE}, 0x000203D3, 4},
        {2, {0x01, 0x02, 0x03, 0xFF}, 0xFF030201, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        FileStream s(c.bytes, c.variant);
        uint32_t word = 0;
        EXPECT_TRUE(s.io.ReadHeaderWord(&word, TAG));
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(std::ftell(s.file), c.after);
    }
}

TEST(ReadHeaderWord, ShortReadsAreQuietOrLoudByVariant) {
    // The flag is set in all these cases; what varies is the report. Variants 0 and 2 stay quiet
    // when no byte arrives, since a stream may end between words, and report a partial word with
    // code 11 or 12. Variant 1 reports code 11 even when nothing was left.
    struct Case {
        uint16_t variant;
        size_t available;
        bool flat;
        std::vector<Diag> diags;
    } const cases[] = {
        {0, 0, false, {}},
        {0, 1, false, {{16, 11, TAG, 2}}},
        {7, 1, false, {{16, 11, TAG, 2}}},
        {1, 0, false, {{16, 11, TAG, 2}}},
        {1, 1, false, {{16, 11, TAG, 2}}},
        {1, 2, false, {{16, 11, TAG, 2}}},
        {2, 0, false, {}},
        {2, 1, false, {{16, 12, TAG, 2}}},
        {2, 2, false, {{16, 12, TAG, 2}}},
        {2, 3, false, {{16, 12, TAG, 2}}},
        // A memory back-end delivers nothing of a word it cannot finish.
        {0, 1, true, {}},
        {2, 3, true, {}},
        {1, 2, true, {{16, 11, TAG, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << ", " << c.available
                                        << " bytes" << (c.flat ? ", flat" : ""));
        const V bytes(c.available, 0x44);
        // A non-zero start value proves that a failed read stores 0 in the word instead of leaving
        // the caller's old value there.
        uint32_t word = 0xDEADBEEF;
        auto run = [&](FLENT_IO& io) {
            EXPECT_FALSE(io.ReadHeaderWord(&word, TAG));
            EXPECT_EQ(word, 0u);
            EXPECT_TRUE(io.failed);
            EXPECT_EQ(Diags(io), c.diags);
        };
        // The flat buffer gives all of a word or none of it. One byte of a 2-byte word therefore
        // looks like an empty stream and stays quiet in variant 0, while the same byte in a file
        // is reported.
        if (c.flat) {
            FLENT_IO io;
            io.InitFlat(NewFlatBuf(bytes.data(), static_cast<uint32_t>(bytes.size())), 0,
                        c.variant);
            run(io);
            io.Done();
        } else {
            FileStream s(bytes, c.variant);
            run(s.io);
        }
    }
}

TEST(ReadHeaderWord, ReadsNothingWhileTheFlagIsSet) {
    // These two bytes form a complete variant 0 block word, so the flag is the sole reason the
    // read fails. The position staying at 0 shows that the back-end was not touched.
    FileStream s(V{0x01, 0x04});
    s.io.failed = true;
    uint32_t word = 0xDEADBEEF;
    EXPECT_FALSE(s.io.ReadHeaderWord(&word, TAG));
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(std::ftell(s.file), 0);
    EXPECT_TRUE(Diags(s.io).empty());
}

// The packing every fixture builder relies on, against words worked out by
// hand from the field positions of each layout.
TEST(HeaderPacking, ComposesAndTakesApartEachLayout) {
    // These functions take the layout as a plain number and need no context. Each case goes round
    // the full circle: compose the word, take out its fields, store its bytes and load it back.
    // For 0xC405 the sum is 0xC000 (type 6) + 0x0400 (count 1) + 5.
    struct Case {
        int layout;
        uint32_t type, count, tag;
        uint32_t word;
        V bytes;
    };
    const Case cases[] = {
        {0, WT_EXT, SC_STR16, 979, 0x0BD3, {0xD3, 0x0B}},
        {0, 7, 7, 1023, 0xFFFF, {0xFF, 0xFF}},
        {1, WT_EXT, SC_BLOCK, 1, 0x004001, {0x00, 0x40, 0x01}},
        {1, 31, 31, 16383, 0xFFFFFF, {0xFF, 0xFF, 0xFF}},
        {2, WT_EXT, SC_STR16, 979, 0x000203D3, {0xD3, 0x03, 0x02, 0x00}},
        {2, 255, 255, 65535, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {7, WT_LNG_SHORT, 1, 5, 0xC405, {0x05, 0xC4}},  // any other number is layout 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " tag " << c.tag);
        EXPECT_TRUE(HeaderFieldsFit(c.layout, c.type, c.count, c.tag));
        EXPECT_EQ(ComposeHeaderWord(c.layout, c.type, c.count, c.tag), c.word);
        EXPECT_EQ(HeaderWordType(c.layout, c.word), c.type);
        EXPECT_EQ(HeaderWordCount(c.layout, c.word), c.count);
        EXPECT_EQ(HeaderWordTag(c.layout, c.word), c.tag);
        uint8_t b[4] = {0, 0, 0, 0};
        // StoreHeaderWord returns the bytes it used, 2, 3 or 4. This is an ASSERT because the
        // comparison after it takes that many bytes from `b`.
        ASSERT_EQ(StoreHeaderWord(c.layout, c.word, b), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(V(b, b + c.bytes.size()), c.bytes);
        EXPECT_EQ(LoadHeaderWord(c.layout, b), c.word);
    }
}

// ComposeHeaderWord masks instead of refusing, so HeaderFieldsFit has to be asked first if a cut
// value matters. In layout 0, type 9 becomes 1 and tag 1025 becomes 1, giving 0x2001; in layout 1,
// count 33 becomes 1 and tag 0x4002 becomes 2, giving 0x004002. The cut keeps an oversized field
// from spilling into its neighbour.
TEST(HeaderPacking, FieldsBeyondTheirWidthAreCutAndDoNotFit) {
    EXPECT_FALSE(HeaderFieldsFit(0, 8, 0, 0));
    EXPECT_FALSE(HeaderFieldsFit(0, 0, 0, 1024));
    EXPECT_FALSE(HeaderFieldsFit(1, 0, 32, 0));
    EXPECT_FALSE(HeaderFieldsFit(2, 256, 0, 0));
    EXPECT_EQ(ComposeHeaderWord(0, 9, 0, 1025), 0x2001u);
    EXPECT_EQ(ComposeHeaderWord(1, 0, 33, 0x4002), 0x004002u);
}

TEST(HeaderPacking, AttributesAreToldApartByTheirTopBits) {
    // Both ends of each range are tested. Names and numbers take 0x400 values each, for a 10-bit
    // field. User bytes take 0x800, for 3 bits of slot and 8 of value.
    struct Case {
        uint16_t attribute;
        AttributeKind kind;
    };
    const Case cases[] = {
        {0x1FFF, AttributeKind::Other},       {0x2000, AttributeKind::BlockName},
        {0x23FF, AttributeKind::BlockName},   {0x2400, AttributeKind::BlockNumber},
        {0x27FF, AttributeKind::BlockNumber}, {0x2800, AttributeKind::UserByte},
        {0x2FFF, AttributeKind::UserByte},    {0x3000, AttributeKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(AttributeKindOf(c.attribute), c.kind);
    }
    // 0x2F41 has slot 7 in bits 8 to 10 and the value 0x41 in the low byte. AttributeField keeps
    // the low 10 bits, which hold a block number or a name length.
    EXPECT_EQ(UserByteSlot(0x2F41), 7u);
    EXPECT_EQ(UserByteValue(0x2F41), 0x41);
    EXPECT_EQ(AttributeField(0x27FF), 0x3FF);
}

// In layout 0 the attribute is already the whole word, because its leading bits 001 are the type
// field. The wider layouts add the type above it: 1 << 19 gives 0x082405 and 1 << 24 gives
// 0x01002405.
TEST(HeaderPacking, AttributeWordsCarryWireTypeOne) {
    const uint16_t number = BlockNumberAttribute(5);
    EXPECT_EQ(number, 0x2405);
    EXPECT_EQ(UserByteAttribute(3, 0x41), 0x2B41);
    EXPECT_EQ(BlockNameAttribute(1023), 0x23FF);
    EXPECT_EQ(ComposeAttributeWord(0, number), 0x2405u);
    EXPECT_EQ(ComposeAttributeWord(1, number), 0x082405u);
    EXPECT_EQ(ComposeAttributeWord(2, number), 0x01002405u);
    for (int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout);
        const uint32_t word = ComposeAttributeWord(layout, number);
        EXPECT_EQ(HeaderWordType(layout, word), WT_ATTR);
        // AttributeOf takes no layout because the attribute sits in the low 16 bits of the word in
        // all three.
        EXPECT_EQ(AttributeOf(word), number);
    }
}

}  // namespace
}  // namespace flent
