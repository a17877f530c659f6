// SPDX-License-Identifier: Apache-2.0
// The entry writer against bytes written by hand from the format's rules:
// the forms of counts and lengths at their limits in every layout, the array
// key, blocks with their attribute words, lists, the blob that only reserves
// its room, the paged buffer's refusal, the cuts of counts and lengths, the
// nesting limit, and the failure table.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "entries/block_reader.h"
#include "stream/backends.h"
#include "tests/blocks_helpers.h"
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
using test::BlockBody;
using test::Bytes;
using test::Diag;
using test::WriteEntry;
using test::Written;
using Diags = std::vector<Diag>;
using ByteVec = std::vector<uint8_t>;

// The four bytes all differ, so a value left unkeyed, or keyed with its bytes in another order,
// gives other output.
constexpr uint32_t KEY = 0x11223344;

// Floats are compared by their bits because comparing values would hide errors: -0.0 equals 0.0,
// and a NaN does not even equal itself.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
uint64_t Bits(double d) {
    return std::bit_cast<uint64_t>(d);
}

// The width of a header word by layout. An end marker is a word of zeros of the same width, so the
// tests use this for both.
uint32_t WordBytes(int layout) {
    return layout == 1 ? 3 : layout == 2 ? 4 : 2;
}

// The cut is limited to the bytes there are, so output that is too short fails a comparison
// instead of running past the end of the vector.
ByteVec Prefix(const ByteVec& v, size_t n) {
    return ByteVec(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

// ---------------------------------------------------------------- array forms

// Which form a case must take; the bytes are then spelt out from the rules.
enum class Form { Short, Count16, Word32 };

struct ArrayClass {
    const char* name;
    FLENT_KIND kind;
    // The two type codes go into the header word, one for the short form and one for the 16-bit
    // count. The word bits are ORed into the 32-bit count word, where the header's type code is 0
    // and cannot name the element type.
    uint32_t shortType, countType, wordBits, elementBytes;
};
// The top two bits of the count word tell the element types apart: 01 for ints, 10 for floats, 11
// for longs. Doubles leave them at 00.
constexpr ArrayClass INT_CLASS{"int", KIND_INT, 2, 3, 0x40000000u, 2};
constexpr ArrayClass FLT_CLASS{"flt", KIND_FLT, 4, 5, 0x80000000u, 4};
constexpr ArrayClass LNG_CLASS{"lng", KIND_LNG, 6, 7, 0xC0000000u, 4};

// An array of `n` elements of class `c` under `tag` in `block`; element i is
// i * 3 + 1 (as a float: that number, which every form keeps).
FLENT* AddArray(FLENT_BLK& block, const ArrayClass& c, uint32_t tag, uint32_t n) {
    // The int values pass 32,767 from element 10,923 on and wrap in the cast to 16 bits.
    // ExpectedArray cuts the same numbers to their low 16 bits, so the two still agree.
    switch (c.kind) {
        case KIND_INT: {
            std::vector<int16_t> v(n);
            for (uint32_t i = 0; i < n; ++i)
                v[i] = static_cast<int16_t>(i * 3 + 1);
            return AddInts(block, tag, v);
        }
        case KIND_FLT: {
            std::vector<float> v(n);
            // The largest value used is 69,999 x 3 + 1 = 209,998. A float holds it exactly, and it
            // is small enough not to push an array out of the short form, so the count alone
            // decides the form.
            for (uint32_t i = 0; i < n; ++i)
                v[i] = static_cast<float>(i * 3 + 1);
            return AddFlts(block, tag, v);
        }
        default: {
            std::vector<int32_t> v(n);
            for (uint32_t i = 0; i < n; ++i)
                v[i] = static_cast<int32_t>(i * 3 + 1);
            return AddLngs(block, tag, v);
        }
    }
}

// The expected bytes of such an array in `form`, with the floats keyed.
ByteVec ExpectedArray(int layout, const ArrayClass& c, uint32_t tag, uint32_t n, Form form,
                      uint32_t key) {
    // The form comes in as an argument and is not worked out here, so that a wrong choice in the
    // writer cannot be repeated in the expectation.
    Bytes b;
    switch (form) {
        case Form::Short:
            // The short form keeps the count less one in the header word, so 8 elements are stored
            // as 7 and fit the three bits layout 0 has for it. An empty array could not be told
            // from others this way.
            b.Header(layout, c.shortType, n - 1, tag);
            break;
        case Form::Count16:
            // Here the header's small field is 0 and the count follows as it is, not less one, so
            // 65,535 is the largest this form can carry.
            b.Header(layout, c.countType, 0, tag).U16(static_cast<uint16_t>(n));
            break;
        case Form::Word32:
            // 65,536 ints give 0x00010000 | 0x40000000 = 0x40010000.
            b.Header(layout, 0, 5, tag).U32(n | c.wordBits);
            break;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = i * 3 + 1;
        if (c.kind == KIND_INT) {
            b.U16(static_cast<uint16_t>(v));
        } else if (c.kind == KIND_FLT) {
            // Only floating-point elements are XORed with the key; ints and longs go out as they
            // are, although every case here is written with a key.
            b.U32(Bits(static_cast<float>(v)) ^ key);
        } else {
            b.U32(v);
        }
    }
    return b.v;
}

TEST(EntryWriter, ArraysTakeTheFormTheirCountAllowsInEveryLayout) {
    struct Case {
        int layout;
        uint32_t count;
        Form form;
    };
    // The counts stand on both sides of each limit. The short form ends at 8, 32 and 256 elements
    // in layouts 0, 1 and 2, and 65,536 is the first count that 16 bits cannot hold.
    const Case cases[] = {
        {0, 1, Form::Short},       {0, 8, Form::Short},       {0, 9, Form::Count16},
        {1, 32, Form::Short},      {1, 33, Form::Count16},    {2, 256, Form::Short},
        {2, 257, Form::Count16},   {0, 65535, Form::Count16}, {0, 65536, Form::Word32},
        {1, 65535, Form::Count16}, {1, 65536, Form::Word32},  {2, 65535, Form::Count16},
        {2, 65536, Form::Word32},  {0, 70000, Form::Word32},
    };
    for (const ArrayClass& c : {INT_CLASS, FLT_CLASS, LNG_CLASS}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.name << " of " << k.count << ", layout " << k.layout);
            // The holder only owns the array. The array is written by itself, so the output has no
            // block header in front and no end marker behind.
            FLENT_BLK holder(1, nullptr);
            FLENT* a = AddArray(holder, c, 7, k.count);
            const Written w = WriteEntry(*a, static_cast<uint16_t>(k.layout), KEY);
            EXPECT_EQ(w.bytes, ExpectedArray(k.layout, c, 7, k.count, k.form, KEY));
            EXPECT_EQ(w.diags, Diags{});
            EXPECT_FALSE(w.failed);
            // The header (and count), then the payload in one write.
            EXPECT_EQ(w.writes.back(), k.count * c.elementBytes);
        }
    }
}

TEST(EntryWriter, TheWordsOfTheExamplesAreTheseBytes) {
    struct Case {
        const char* what;
        FLENT_KIND kind;
        uint32_t count;
        ByteVec prefix;
    };
    // In layout 0 the header word has three bits of type, three bits of sub-code and ten bits of
    // tag, low byte first. 8 ints under tag 7 give type 2, sub-code 7: 0x5C07, sent as 07 5C.
    // 70,000 is 0x11170, and with the bits for longs the count word is 0xC0011170, sent as 70 11
    // 01 C0.
    const Case cases[] = {
        {"8 ints", KIND_INT, 8, {0x07, 0x5C}},
        {"9 ints", KIND_INT, 9, {0x07, 0x60, 0x09, 0x00}},
        {"65,535 ints", KIND_INT, 65535, {0x07, 0x60, 0xFF, 0xFF}},
        {"65,536 ints", KIND_INT, 65536, {0x07, 0x14, 0x00, 0x00, 0x01, 0x40}},
        {"70,000 longs", KIND_LNG, 70000, {0x07, 0x14, 0x70, 0x11, 0x01, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FLENT_BLK holder(1, nullptr);
        FLENT* a = AddArray(holder, c.kind == KIND_INT ? INT_CLASS : LNG_CLASS, 7, c.count);
        const Written w = WriteEntry(*a, 0);
        EXPECT_EQ(Prefix(w.bytes, c.prefix.size()), c.prefix);
    }
}

TEST(EntryWriter, FloatsAndDoublesAreKeyedAndHoldTheirBitsAfterwards) {
    for (uint32_t key : {KEY, 0u}) {
        SCOPED_TRACE(testing::Message() << "key " << key);
        FLENT_BLK holder(1, nullptr);
        const float nan = std::bit_cast<float>(0x7FC00001u);
        // -0.0 and this NaN are here because a change to either would pass unseen if the values
        // and not the bits were compared.
        FLENT_FLT* f = AddFlts(holder, 7, {1.0f, -0.0f, nan});
        // Two doubles make 2 x 4 = 8 in the count word. Each double goes out with its low half
        // first: 1.0 is 3FF0000000000000, so its first word is the bare key and its second is
        // 3FF00000 XOR the key.
        FLENT_DBL* d = AddDbls(holder, 8, {1.0, -2.5});
        const Written wf = WriteEntry(*f, 0, key);
        const Written wd = WriteEntry(*d, 0, key);
        // 1.0f is 3F800000; its word in the stream is that XOR the key. The
        // NaN sends the array to the 16-bit form.
        EXPECT_EQ(wf.bytes, Bytes()
                                .Header(0, 5, 0, 7)
                                .U16(3)
                                .U32(0x3F800000u ^ key)
                                .U32(0x80000000u ^ key)
                                .U32(0x7FC00001u ^ key)
                                .v);
        // Sub-code 5, 4 units per double, both halves keyed: -2.5 is
        // C004000000000000.
        EXPECT_EQ(wd.bytes, Bytes()
                                .Header(0, 0, 5, 8)
                                .U32(8)
                                .U32(key)
                                .U32(0x3FF00000u ^ key)
                                .U32(key)
                                .U32(0xC0040000u ^ key)
                                .v);
        // These lines look at the tree's own storage after the write. The keyed words belong to
        // the stream alone; if they stayed in the entries, a second write or a reader of the tree
        // would get wrong numbers.
        EXPECT_EQ(Bits(f->data[0]), 0x3F800000u);
        EXPECT_EQ(Bits(f->data[1]), 0x80000000u);
        EXPECT_EQ(Bits(f->data[2]), 0x7FC00001u);
        EXPECT_EQ(Bits(d->data[0]), Bits(1.0));
        EXPECT_EQ(Bits(d->data[1]), Bits(-2.5));
    }
}

TEST(EntryWriter, ADoubleArrayAlwaysTakesTheCountWord) {
    for (int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout);
        FLENT_BLK holder(1, nullptr);
        FLENT_DBL* d = AddDbls(holder, 9, {0.5});
        const Written w = WriteEntry(*d, static_cast<uint16_t>(layout));
        // Even one double takes the 32-bit count word: the count is 4 units, and 0.5 is
        // 3FE0000000000000, low half first. The three writes are the header word, the count word
        // and the 8 bytes of the element.
        EXPECT_EQ(w.bytes, Bytes().Header(layout, 0, 5, 9).U32(4).U32(0).U32(0x3FE00000u).v);
        EXPECT_EQ(w.writes, (std::vector<uint32_t>{WordBytes(layout), 4, 8}));
    }
}

TEST(EntryWriter, EntriesWithoutElementsWriteNothingButAnEmptyStringWritesItsLength) {
    FLENT_BLK holder(1, nullptr);
    // Size and output differ for these entries: EncodedSize still counts the words of an empty
    // array, 2 bytes for no ints and 6 for no doubles in layout 0, while the writer sends nothing.
    // A buffer sized from it is then larger than needed.
    FLENT* empties[] = {AddInts(holder, 2, {}), AddLngs(holder, 3, {}), AddFlts(holder, 4, {}),
                        AddDbls(holder, 5, {})};
    for (FLENT* e : empties) {
        const Written w = WriteEntry(*e, 0);
        EXPECT_EQ(w.bytes, ByteVec{}) << int{e->kind};
        EXPECT_EQ(w.writes, std::vector<uint32_t>{}) << int{e->kind};
    }
    for (int layout : {0, 1, 2}) {
        const Written s = WriteEntry(*AddStr(holder, 6, ""), static_cast<uint16_t>(layout));
        EXPECT_EQ(s.bytes, Bytes().Header(layout, 0, 2, 6).U16(0).v);
        EXPECT_EQ(s.diags, Diags{});
    }
}

// ---------------------------------------------------------------- floats

TEST(EntryWriter, FloatsTheShortFormWouldReplaceTakeTheSixteenBitForm) {
    // The exponent is the eight bits below the sign: 0x03FFFFFF shifted right by 23 is 7, and
    // adding one to the pattern gives 0x04000000 with exponent 8. The pair therefore stands on
    // both sides of the limit with no float between them.
    const float tiny = std::bit_cast<float>(0x03FFFFFFu);      // biased exponent 7
    const float smallest = std::bit_cast<float>(0x04000000u);  // exponent 8: kept
    const float big = std::bit_cast<float>(0x7B000000u);       // exponent 246, 6.6e35
    const float huge = std::bit_cast<float>(0x7B800000u);      // exponent 247
    struct Case {
        const char* what;
        std::vector<float> v;
        bool shortForm;
    };
    // One unfit element moves the whole array to the 16-bit form, as the row with 1.0 and a big
    // value shows. Zeros pass although their exponent is 0, but a denormal, which has the same
    // exponent, does not. 11,999,999 still passes and 12,000,000 does not; a float holds both
    // exactly.
    const Case cases[] = {
        {"ordinary values and both zeros", {1.0f, -0.0f, 0.0f, -11999999.0f}, true},
        {"exponent 8", {smallest}, true},
        {"exponent 246 but magnitude too big", {1.0f, big}, false},
        {"exponent 7", {tiny}, false},
        {"exponent 247", {huge}, false},
        {"a denormal", {std::bit_cast<float>(1u)}, false},
        {"infinity", {std::numeric_limits<float>::infinity()}, false},
        {"a NaN", {std::bit_cast<float>(0xFFC00000u)}, false},
        {"12,000,000", {12000000.0f}, false},
        {"-12,000,000", {-12000000.0f}, false},
    };
    for (int layout : {0, 1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", layout " << layout);
            FLENT_BLK holder(1, nullptr);
            FLENT_FLT* f = AddFlts(holder, 7, c.v);
            const auto n = static_cast<uint32_t>(c.v.size());
            Bytes e;
            if (c.shortForm) {
                e.Header(layout, 4, n - 1, 7);
            } else {
                e.Header(layout, 5, 0, 7).U16(static_cast<uint16_t>(n));
            }
            for (float x : c.v)
                e.U32(Bits(x) ^ KEY);
            const Written w = WriteEntry(*f, static_cast<uint16_t>(layout), KEY);
            EXPECT_EQ(w.bytes, e.v);
            // The size must be worked out with the same look at the values as the writer takes. If
            // it went by the count alone, it would be 2 bytes short whenever a value forces the
            // 16-bit count.
            EXPECT_EQ(f->EncodedSize(static_cast<uint16_t>(layout)), w.bytes.size());
            // Read back, every element is there as it was.
            BlockBody body(layout);
            // The reader expects the body of a block. The entry was written alone, so the end
            // marker that closes the body has to be added here.
            body.Raw(w.bytes).End();
            test::BodyRead r(body, layout, 1, KEY);
            r.Read();
            EXPECT_EQ(r.Diagnostics(), Diags{});
            const auto* back = static_cast<const FLENT_FLT*>(r.root.first);
            ASSERT_NE(back, nullptr);
            // The count must be right before the loop below uses n to index the array that was
            // read back.
            ASSERT_EQ(back->count, n);
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_EQ(Bits(back->data[i]), Bits(c.v[i])) << i;
        }
    }
}

TEST(EntryWriter, ABadFloatBeyondTheShortLimitChangesNothing) {
    std::vector<float> v(9, 1.0f);
    v[8] = std::numeric_limits<float>::infinity();
    FLENT_BLK holder(1, nullptr);
    const Written w = WriteEntry(*AddFlts(holder, 7, v), 0);
    EXPECT_EQ(Prefix(w.bytes, 4), Bytes().Header(0, 5, 0, 7).U16(9).v);
    // With 65,536 elements the count word is needed whatever the values are: 0x10000 | 0x80000000
    // = 0x80010000.
    std::vector<float> big(65536, 1.0f);
    big[0] = std::numeric_limits<float>::infinity();
    const Written wb = WriteEntry(*AddFlts(holder, 8, big), 0);
    EXPECT_EQ(Prefix(wb.bytes, 6), Bytes().Header(0, 0, 5, 8).U32(0x80010000u).v);
}

// ---------------------------------------------------------------- strings

TEST(EntryWriter, StringsAndBlobsTakeTheSixteenBitLengthBelow65535) {
    // The limit lies one lower than for arrays: 65,535 would fit into 16 bits, yet a string of
    // that length already takes the 32-bit length, while an array of 65,535 elements keeps its
    // 16-bit count.
    struct Case {
        uint32_t length;
        bool large;
    };
    for (int layout : {0, 1, 2}) {
        for (const Case c :
             {Case{1, false}, Case{65534, false}, Case{65535, true}, Case{70000, true}}) {
            for (bool blob : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << c.length << (blob ? " blob" : " string") << ", layout " << layout);
                std::string text(c.length, 'q');
                // A first letter unlike the rest shows text that is sent from the wrong start,
                // which a run of equal letters would hide.
                text[0] = 'a';
                FLENT_BLK holder(1, nullptr);
                FLENT* s =
                    blob ? static_cast<FLENT*>(AddBlob(holder, 9, text)) : AddStr(holder, 9, text);
                // The sub-codes come in pairs, where the second means a 32-bit length: 2 and 3 for
                // strings, 6 and 7 for blobs.
                const uint32_t sub = (blob ? 6 : 2) + (c.large ? 1 : 0);
                Bytes e;
                e.Header(layout, 0, sub, 9);
                if (c.large) {
                    e.U32(c.length);
                } else {
                    e.U16(static_cast<uint16_t>(c.length));
                }
                e.Text(text);
                const Written w = WriteEntry(*s, static_cast<uint16_t>(layout));
                EXPECT_EQ(w.bytes, e.v);
                EXPECT_EQ(w.diags, Diags{});
                EXPECT_EQ(w.writes.back(), c.length);
            }
        }
    }
}

// The length field holds 28 bits; the rest is cut, stored back, and told.
TEST(EntryWriter, ALengthOf2To28OrMoreIsCutAndReported) {
    for (bool blob : {false, true}) {
        SCOPED_TRACE(blob ? "blob" : "string");
        FLENT_BLK holder(1, nullptr);
        FLENT_STR* s = blob ? AddBlob(holder, 9, "hellothere") : AddStr(holder, 9, "hellothere");
        // The ten letters are in place before the length is changed, so the storage covers the 5
        // bytes that are kept: 0x10000005 & 0x0FFFFFFF = 5.
        s->length = 0x10000005;  // the first 5 bytes are all that is kept
        const Written w = WriteEntry(*s, 0);
        // The form is chosen from the length before the cut. Five bytes would fit the 16-bit
        // length, but the entry still goes out with sub-code 3 or 7 and a 32-bit length of 5.
        EXPECT_EQ(w.bytes, Bytes().Header(0, 0, blob ? 7 : 3, 9).U32(5).Text("hello").v);
        EXPECT_EQ(s->length, 5u);
        // The text is ended anew at its cut length; this place held the "t" of "there". Whoever
        // reads the entry after the write finds a length and a terminator that agree.
        EXPECT_EQ(s->data[5], '\0');
        // A record holds the severity, the code, the tag of the entry and a last field whose
        // meaning depends on the code. A cut is reported with severity 16, yet it does not set the
        // failure flag.
        EXPECT_EQ(w.diags, (Diags{{16, 44, 9, 0}}));
        EXPECT_FALSE(w.failed);
        EXPECT_EQ(w.maxSeverity, 16);
    }
}

TEST(EntryWriter, ABlobWithoutDataReservesItsRoomAndRecordsWhereItBegins) {
    struct Case {
        uint32_t length;
        bool large;
    };
    for (int layout : {0, 1, 2}) {
        for (const Case c : {Case{10, false}, Case{65535, true}}) {
            SCOPED_TRACE(testing::Message() << c.length << ", layout " << layout);
            FLENT_BLK root(1, nullptr);
            // The ints behind the blob are needed for the check: only a later write shows that the
            // stream position was moved past the whole room.
            AddReservingBlob(root, 580, c.length);
            AddInts(root, 6, {-1});
            const uint32_t w = WordBytes(layout);
            const Written out = WriteEntry(root, static_cast<uint16_t>(layout));
            Bytes e;
            e.Header(layout, 0, 1, 1).Header(layout, 0, c.large ? 7 : 6, 580);
            if (c.large) {
                e.U32(c.length);
            } else {
                e.U16(static_cast<uint16_t>(c.length));
            }
            // Taken after the length and before the room, so this is the offset of the first
            // reserved byte and not that of the blob's header word.
            const size_t reserved = e.v.size();
            // The next entry starts behind the room; the caller stream fills
            // the gap with zeros.
            e.Fill(c.length, 0).Header(layout, 2, 0, 6).U16(0xFFFF).Fill(w, 0);
            EXPECT_EQ(out.bytes, e.v);
            EXPECT_EQ(out.blobPos, static_cast<int32_t>(reserved));
            EXPECT_EQ(out.diags, Diags{});
            EXPECT_EQ(root.EncodedSize(static_cast<uint16_t>(layout)), out.bytes.size());
        }
    }
}

TEST(EntryWriter, EveryReservingBlobOverwritesTheRecordedPosition) {
    FLENT_BLK root(1, nullptr);
    AddReservingBlob(root, 4, 3);
    AddReservingBlob(root, 5, 2);
    // The room of the first blob begins at 2 + 4 = 6 and that of the second at 6 + 3 + 4 = 13.
    // Only 13 is left after the write, so a caller who wants to fill both must note the first
    // position some other way.
    const Written w = WriteEntry(root, 0);
    // 01 04 | 04 0C 03 00 | 3 bytes | 05 0C 02 00 | 2 bytes | 00 00
    EXPECT_EQ(w.blobPos, 2 + 4 + 3 + 4);
    EXPECT_EQ(w.bytes.size(), 2u + 4 + 3 + 4 + 2 + 2);
}

// ---------------------------------------------------------------- paged buffer

ByteVec PagedContents(FLENT_PGBUF& pb, uint32_t n) {
    // Reading moves the buffer's position, so a caller has to note where the writing ended
    // beforehand. A failed read gives an empty vector, which then fails the comparison with the
    // expected bytes.
    ByteVec out(n);
    pb.pos = 0;
    if (n != 0 && !pb.Read(out.data(), n)) out.clear();
    return out;
}

TEST(EntryWriter, AStringThatDoesNotFitThePagedBufferIsLeftOutAndWritingGoesOn) {
    // Page size 8 and 8 slots: a capacity of 64. A string is taken while its
    // length + 6 + the position (2, after the root's header word) stays
    // below the capacity.
    struct Case {
        uint32_t length;
        bool fits;
    };
    // 55 + 6 + 2 = 63 is below 64 and fits; 56 gives exactly 64 and is refused. 3000 is there for
    // the size reported in the diagnostic.
    for (const Case c : {Case{55, true}, Case{56, false}, Case{3000, false}}) {
        for (bool blob : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.length << (blob ? " blob" : " string"));
            FLENT_PGBUF pb{};
            ASSERT_TRUE(InitPagedBuf(&pb, 8, 8));
            FLENT_IO io;
            io.InitPaged(&pb, 0, 0);
            FLENT_BLK root(1, nullptr);
            const std::string text(c.length, 'x');
            if (blob) {
                AddBlob(root, 9, text);
            } else {
                AddStr(root, 9, text);
            }
            AddInts(root, 6, {5});
            root.Write(io);
            Bytes e;
            e.Header(0, 0, 1, 1);
            // A refused string leaves no trace in the stream, not even its header word, so a
            // reader finds a well-formed block that merely lacks the entry.
            if (c.fits)
                e.Header(0, 0, blob ? 6 : 2, 9).U16(static_cast<uint16_t>(c.length)).Text(text);
            e.Header(0, 2, 0, 6).U16(5).U16(0);
            // The end has to be read first, because PagedContents sets the position back to 0.
            const uint32_t end = pb.pos;
            EXPECT_EQ(PagedContents(pb, end), e.v);
            // The last field is the length in units of 1,024 bytes, rounded down, plus one: 56
            // gives 1 and 3000 gives 3.
            const Diags expected =
                c.fits ? Diags{} : Diags{{16, 40, 9, static_cast<uint16_t>(c.length / 1024 + 1)}};
            EXPECT_EQ(test::Diags(io), expected);
            // The refusal is an error in the list but does not set the flag. That is why the ints
            // behind the string are still written.
            EXPECT_FALSE(io.failed);
            // The context works on the paged buffer, so it is finished before the buffer is
            // released.
            io.Done();
            ReleasePagedBuf(&pb);
        }
    }
}

TEST(EntryWriter, ThePagedCapacityTestDoesNotWrapAroundAHugeLength) {
    FLENT_PGBUF pb{};
    ASSERT_TRUE(InitPagedBuf(&pb, 8, 8));
    FLENT_IO io;
    io.InitPaged(&pb, 0, 0);
    FLENT_BLK holder(1, nullptr);
    // The storage holds only three letters, so a capacity test that let this length through would
    // send the writer far beyond the end of the buffer.
    FLENT_STR* s = AddStr(holder, 9, "abc");
    // Length + 6 wraps to 2 in 32 bits; the entry still does not fit.
    s->length = 0xFFFFFFFCu;
    s->Write(io);
    // 0xFFFFFFFC >> 10 is 0x3FFFFF; plus one it is 0x400000, whose low 16 bits are 0. The field
    // therefore reports 0 here, not a size.
    EXPECT_EQ(test::Diags(io),
              (Diags{{16, 40, 9, static_cast<uint16_t>((0xFFFFFFFCu >> 10) + 1)}}));
    EXPECT_EQ(pb.pos, 0u);
    // The length is unchanged and no cut is reported, so the capacity test comes before the cut to
    // 28 bits. In the other order the length would have become 0x0FFFFFFC.
    EXPECT_EQ(s->length, 0xFFFFFFFCu);
    io.Done();
    ReleasePagedBuf(&pb);
}

// ---------------------------------------------------------------- counts

TEST(EntryWriter, CountsBeyondTheirFieldsAreCutStoredBackAndReported) {
    struct Case {
        const char* what;
        FLENT_KIND kind;
        uint32_t tag;
        uint32_t count;  // set after the elements are in place
        uint32_t kept;
        ByteVec head;  // header word and count word (layout 0)
        Diags diags;
    };
    // The top two bits go first, with warning 78, and the form is chosen from what is left:
    // 0x40000003 becomes 3 and takes the short form. The cut to 26 bits, code 44, comes after that
    // choice, so longs of 0x04000002 keep the count word although 2 are left. Doubles count four
    // units each and so keep 24 bits; under tag 288 they are counted singly and keep 26.
    const Case cases[] = {
        {"ints with bit 30 set", KIND_INT, 7, 0x40000003, 3, {0x07, 0x48}, {{4, 78, 7, 0}}},
        {"longs of 2^26 + 2",
         KIND_LNG,
         7,
         0x04000002,
         2,
         Bytes().Header(0, 0, 5, 7).U32(0xC0000002).v,
         {{16, 44, 7, 0}}},
        {"floats of 2^26 + 1 with the top bits set",
         KIND_FLT,
         7,
         0xC4000001,
         1,
         Bytes().Header(0, 0, 5, 7).U32(0x80000001).v,
         {{4, 78, 7, 0}, {16, 44, 7, 0}}},
        {"doubles of 2^24 + 1",
         KIND_DBL,
         7,
         0x01000001,
         1,
         Bytes().Header(0, 0, 5, 7).U32(4).v,
         {{16, 44, 7, 0}}},
        {"doubles under 288 count doubles",
         KIND_DBL,
         288,
         3,
         3,
         Bytes().Header(0, 0, 5, 288).U32(3).v,
         {}},
        {"doubles under 288 keep 26 bits",
         KIND_DBL,
         288,
         0x04000001,
         1,
         Bytes().Header(0, 0, 5, 288).U32(1).v,
         {{16, 44, 288, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FLENT_BLK holder(1, nullptr);
        // Storage for three elements: the writer sends only what it keeps.
        uint32_t* count = nullptr;
        // The helpers make a true array of three elements, and only then is the count overwritten
        // through this pointer. Passing the large count to a helper would make it allocate that
        // much.
        switch (c.kind) {
            case KIND_INT:
                count = &AddInts(holder, c.tag, {1, 2, 3})->count;
                break;
            case KIND_LNG:
                count = &AddLngs(holder, c.tag, {1, 2, 3})->count;
                break;
            case KIND_FLT:
                count = &AddFlts(holder, c.tag, {1.0f, 2.0f, 3.0f})->count;
                break;
            default:
                count = &AddDbls(holder, c.tag, {1.0, 2.0, 3.0})->count;
                break;
        }
        *count = c.count;
        // The holder has just this one child, so its first entry is the array under test, whatever
        // its class.
        const Written w = WriteEntry(*holder.first, 0);
        const uint32_t elementBytes = c.kind == KIND_INT ? 2 : c.kind == KIND_DBL ? 8 : 4;
        EXPECT_EQ(Prefix(w.bytes, c.head.size()), c.head);
        EXPECT_EQ(w.bytes.size(), c.head.size() + c.kept * elementBytes);
        // The entry itself now holds the cut count. A second write would find nothing to cut and
        // would report nothing.
        EXPECT_EQ(*count, c.kept);
        EXPECT_EQ(w.diags, c.diags);
        EXPECT_FALSE(w.failed);
    }
}

TEST(EntryWriter, ADoubleArrayUnderTag288ReadsBackAsTheSameDoublesUnderTag290) {
    FLENT_BLK root(1, nullptr);
    AddDbls(root, 288, {1.5, -3.0, 1e300});
    const Written w = WriteEntry(root, 0, KEY);
    EXPECT_EQ(Prefix(w.bytes, 8), Bytes().Header(0, 0, 1, 1).Header(0, 0, 5, 288).U32(3).v);
    // The body after the root's header word, read as the block reader does.
    test::BodyRead r(ByteVec(w.bytes.begin() + 2, w.bytes.end()), 0, 1, KEY);
    r.Read();
    EXPECT_EQ(r.Diagnostics(), Diags{});
    // The count word holds 3, the number of doubles and not of units, and the reader must still
    // return all three. It does so under tag 290, so a tree read back is not equal in its tags to
    // the one written.
    EXPECT_EQ(test::Describe(r.root), "blk1{dbl290[1.5,-3,1e+300]}");
}

// ---------------------------------------------------------------- blocks

TEST(EntryWriter, AnEmptyBlockIsItsHeaderWordAndItsEndMarker) {
    for (int layout : {0, 1, 2}) {
        FLENT_BLK root(1, nullptr);
        const Written w = WriteEntry(root, static_cast<uint16_t>(layout));
        // The end marker is a whole header word of zeros, so its width follows the layout: 2, 3 or
        // 4 bytes.
        EXPECT_EQ(w.bytes, Bytes().Header(layout, 0, 1, 1).Fill(WordBytes(layout), 0).v);
    }
    FLENT_BLK root(1, nullptr);
    EXPECT_EQ(WriteEntry(root, 0).bytes, (ByteVec{0x01, 0x04, 0x00, 0x00}));
}

TEST(EntryWriter, AttributeWordsComeFirstNameNumberThenUserBytesInSlotOrder) {
    // In layout 0 the name word is 0x2000 plus the length, the number word 0x2400 plus the number,
    // and a user byte's word has 0x28 plus the slot on top and the value below: slot 2 with 0x41
    // gives 0x2A41, sent as 41 2A. Layout 2 sends the same 16 bits with 00 01 behind them; layout
    // 1 puts 08 in front and sends the high byte first.
    struct Case {
        int layout;
        ByteVec bytes;
    };
    // The header word of block 3, then the attribute words of the format's
    // table (name ab, number 5, user byte 2 = 0x41) and user byte 7 = 0xFF.
    const Case cases[] = {
        {0, {0x03, 0x04, 0x02, 0x20, 0x61, 0x62, 0x05, 0x24, 0x41, 0x2A, 0xFF, 0x2F, 0x00, 0x00}},
        {1, {0x00, 0x40, 0x03, 0x08, 0x20, 0x02, 0x61, 0x62, 0x08, 0x24,
             0x05, 0x08, 0x2A, 0x41, 0x08, 0x2F, 0xFF, 0x00, 0x00, 0x00}},
        {2, {0x03, 0x00, 0x01, 0x00, 0x02, 0x20, 0x00, 0x01, 0x61, 0x62, 0x05, 0x24, 0x00,
             0x01, 0x41, 0x2A, 0x00, 0x01, 0xFF, 0x2F, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        FLENT_BLK b(3, nullptr);
        ASSERT_TRUE(b.SetBlockName("ab"));
        b.blockNumber = 5;
        // Slot 7 is set before slot 2 to show that the order in the stream comes from the slots
        // and not from the order in which they were set.
        b.userBytes[7] = 0xFF;
        b.userBytes[2] = 0x41;
        const Written w = WriteEntry(b, static_cast<uint16_t>(c.layout));
        EXPECT_EQ(w.bytes, c.bytes);
        EXPECT_EQ(b.EncodedSize(static_cast<uint16_t>(c.layout)), c.bytes.size());
    }
}

TEST(EntryWriter, ABlockNumberOutsideOneTo1023IsNotWritten) {
    // The number shares its word with the code and has ten bits there. 1024 would come out as 0,
    // so a number that does not fit is left out instead of being cut.
    for (uint16_t number : {0, 1024, 0xFFFF}) {
        FLENT_BLK b(3, nullptr);
        b.blockNumber = number;
        EXPECT_EQ(WriteEntry(b, 0).bytes, (ByteVec{0x03, 0x04, 0x00, 0x00})) << number;
    }
    FLENT_BLK b(3, nullptr);
    b.blockNumber = 1023;
    EXPECT_EQ(WriteEntry(b, 0).bytes, (ByteVec{0x03, 0x04, 0xFF, 0x27, 0x00, 0x00}));
}

TEST(EntryWriter, AListIsItsMembersUnderItsTagAndAnEmptyListIsNothing) {
    for (int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout);
        FLENT_BLK root(1, nullptr);
        // The list has no word of its own in the stream. Its tag appears once for each member, in
        // the member's header word.
        FLENT_BLK_LST* list = AddList(root, 40);
        AddMember(*list);
        AddInts(*AddMember(*list), 6, {9});
        AddMember(*list)->userBytes[0] = 1;
        AddList(root, 41);
        BlockBody e(layout);
        e.Block(1);
        e.Member(40).End();
        e.Member(40).Ints(6, {9}).End();
        e.Member(40).UserByte(0, 1).End();
        e.End();
        const Written w = WriteEntry(root, static_cast<uint16_t>(layout));
        EXPECT_EQ(w.bytes, e.bytes());
        // The empty list was appended last, so root.last is that list. Written by itself it must
        // give no bytes either, which shows that it is the list and not the block around it that
        // stays silent.
        EXPECT_EQ(WriteEntry(*root.last, static_cast<uint16_t>(layout)).bytes, ByteVec{});
    }
}

TEST(EntryWriter, NothingIsWrittenWhileTheFailureFlagIsSet) {
    FLENT_BLK root(1, nullptr);
    AddInts(root, 2, {1});
    AddStr(root, 3, "x");
    AddReservingBlob(root, 4, 8);
    AddDbls(root, 5, {1.0});
    AddMember(*AddList(root, 6));
    std::vector<FLENT*> entries = {&root};
    // Only the direct children are collected. The member inside the list is reached through the
    // list's own write.
    for (FLENT* c = root.first; c != nullptr; c = c->next)
        entries.push_back(c);
    for (FLENT* e : entries) {
        test::SinkStream sink;
        FLENT_IO io;
        io.InitUser(&sink, 0, 0);
        io.failed = true;
        e->Write(io);
        EXPECT_EQ(sink.writes, std::vector<uint32_t>{}) << int{e->kind};
        EXPECT_EQ(test::Diags(io), Diags{});
        // The reserving blob moves the stream without writing data, so the byte check alone would
        // not catch it. The position still at -1 shows that it did not get as far as its room.
        EXPECT_EQ(io.blobPos, -1);
        io.Done();
    }
}

// ---------------------------------------------------------------- the seam

TEST(EntryWriter, WritingAllocatesNothingButDiagnosticRecords) {
    FLENT_BLK root(1, nullptr);
    ASSERT_TRUE(root.SetBlockName("n"));
    AddIntRun(root, 2, 70000);
    AddFlts(root, 3, {1.0f, 1e30f});
    AddDbls(root, 288, {2.0});
    AddStr(root, 4, std::string(70000, 's'));
    AddReservingBlob(root, 5, 3);
    AddInts(*AddMember(*AddList(root, 6)), 7, {1});
    // The count is still right in the first part of the test, where no diagnostic may appear. It
    // is spoilt only in the loop further down.
    FLENT_INT* cut = AddInts(root, 8, {1, 2});
    {
        test::SeamGuard seam;
        const Written w = WriteEntry(root, 0, KEY);
        EXPECT_EQ(w.diags, Diags{});
        test::SinkStream sink;
        FLENT_IO io;
        io.InitUser(&sink, KEY, 0);
        // Read after the context is set up, so that only what the write itself allocates can
        // change the number.
        const uint64_t before = alloc_test::Get().allocations;
        root.Write(io);
        EXPECT_EQ(alloc_test::Get().allocations, before);
        EXPECT_EQ(sink.bytes, w.bytes);
        io.Done();
    }
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "records refused" : "records allowed");
        test::SeamGuard seam;
        // Set anew on each pass, because the writer stores the cut count back: after the first
        // pass it is 2 again and would raise no diagnostic. The top two bits bring the warning,
        // and the 0x04000002 left then loses bit 26.
        cut->count = 0xC4000002;  // warning 78, then the cut to 26 bits (44)
        test::SinkStream sink;
        FLENT_IO io;
        io.InitUser(&sink, KEY, 0);
        if (refused) alloc_test::FailFrom(1);
        const alloc_test::Stats before = alloc_test::Get();
        root.Write(io);
        const alloc_test::Stats after = alloc_test::Get();
        // The refusal is lifted before the checks, so that nothing they allocate is turned away.
        alloc_test::Reset();
        // One attempt per diagnostic record, and nothing else.
        EXPECT_EQ(after.allocations + after.failures - before.allocations - before.failures, 2u);
        EXPECT_EQ(test::Diags(io), refused ? Diags{} : (Diags{{4, 78, 8, 0}, {16, 44, 8, 0}}));
        // The severity is kept apart from the records. A caller still learns that something went
        // wrong when there was no memory to say what.
        EXPECT_EQ(io.maxSeverity, 16);
        EXPECT_FALSE(io.failed);
        io.Done();
    }
}

// ---------------------------------------------------------------- depth

// `levels` blocks counting `root`; every other level a list member when
// `members`. Returns the deepest block.
FLENT_BLK* Chain(FLENT_BLK& root, size_t levels, bool members) {
    // The loop starts at 1 because the root is the first level, so one level gives back the root
    // itself. Building goes from the top down without recursion, which the chain of a million
    // levels needs.
    FLENT_BLK* b = &root;
    for (size_t i = 1; i < levels; ++i) {
        if (members && i % 2 == 0) {
            // A list and its member make one level together, since a list does not count towards
            // the depth.
            b = AddMember(*AddList(*b, 7));
        } else {
            b = AddBlock(*b, 2);
        }
    }
    return b;
}

// Takes a chain apart from the top, so that no destructor recurses.
void Dismantle(FLENT_BLK& root) {
    // Each step follows only the first child, so this suits a chain in which no entry but the
    // root's child stands beside another. Siblings further along would be left behind undeleted.
    FLENT* e = root.first;
    root.first = root.last = nullptr;
    while (e != nullptr) {
        FLENT* inner = nullptr;
        if (e->kind == KIND_BLK) {
            auto* b = static_cast<FLENT_BLK*>(e);
            inner = b->first;
            // The block is emptied before it is deleted, so its destructor finds no child and does
            // not go down the chain.
            b->first = b->last = nullptr;
        } else if (e->kind == KIND_BLK_LST) {
            auto* l = static_cast<FLENT_BLK_LST*>(e);
            inner = l->first;
            l->first = l->last = nullptr;
        }
        delete e;
        e = inner;
    }
}

// Down to level 256 everything is written; at level 257 only a bare block,
// as the reader leaves it when it refuses to go deeper.
TEST(EntryWriter, ABlockDeeperThan256LevelsIsNotWrittenAndTheBegunOnesAreClosed) {
    struct Case {
        size_t levels;
        bool members;
        bool bare;  // the deepest block holds nothing
    };
    for (int layout : {0, 1, 2}) {
        for (const Case c :
             {Case{256, false, false}, Case{257, false, false}, Case{256, true, false},
              Case{257, true, false}, Case{257, false, true}, Case{257, true, true},
              Case{258, false, true}, Case{258, true, true}}) {
            SCOPED_TRACE(testing::Message() << c.levels << (c.members ? " with members" : "")
                                            << (c.bare ? ", bare" : "") << ", layout " << layout);
            FLENT_BLK root(1, nullptr);
            FLENT_BLK* deepest = Chain(root, c.levels, c.members);
            if (!c.bare) AddInts(*deepest, 6, {4});
            AddInts(root, 8, {5});  // after the chain: not written once it failed
            const Written w = WriteEntry(root, static_cast<uint16_t>(layout));
            // A block at level 257 is written only if it is bare, with its header word and end
            // marker. With 258 levels the one at 257 has a child even when the deepest is bare, so
            // writing stops at 256.
            const size_t written =
                c.levels == 257 && c.bare ? 257 : std::min<size_t>(c.levels, 256);
            const bool tooDeep = c.levels > written;
            BlockBody e(layout);
            e.Block(1);
            for (size_t i = 1; i < written; ++i) {
                if (c.members && i % 2 == 0) {
                    e.Member(7);
                } else {
                    e.Block(2);
                }
            }
            if (!tooDeep && !c.bare) e.Ints(6, {4});
            // The blocks already begun get their end markers even after the failure, so that the
            // bytes form a complete, if shortened, tree. The root's own marker is added last,
            // behind the ints that follow the chain when nothing failed.
            for (size_t i = 1; i < written; ++i)
                e.End();
            if (!tooDeep) e.Ints(8, {5});
            e.End();
            EXPECT_EQ(w.bytes, e.bytes());
            // Level 257 is a member (tag 7) in a chain with members.
            const uint16_t deepTag = c.members ? 7 : 2;
            const Diags expected = tooDeep ? Diags{{16, 43, deepTag, 256}} : Diags{};
            EXPECT_EQ(w.diags, expected);
            EXPECT_EQ(w.failed, tooDeep);
        }
    }
}

TEST(EntryWriter, AMillionLevelsStopAtTheLimitAndAreMeasuredOnA1MiBStack) {
    FLENT_BLK root(1, nullptr);
    AddInts(*Chain(root, 1000000, true), 6, {4});
    // A stack of 1 MiB has about one byte for each of the million levels, so any measuring that
    // called itself once per level would overflow it. The writer is held by its limit instead.
    const bool ran = test::RunWithStack(size_t{1} << 20, [&] {
        const Written w = WriteEntry(root, 0);
        EXPECT_EQ(w.diags, (Diags{{16, 43, 7, 256}}));
        // 256 blocks, each with a header word and an end marker of two bytes: 256 x 4 = 1024.
        EXPECT_EQ(w.bytes.size(), 256u * 4);
        for (uint16_t variant : {0, 1, 2}) {
            // Each block and member its header word and end marker; lists
            // nothing; the ints at the bottom a header word and 2 bytes.
            const uint32_t width = WordBytes(variant);
            // In layout 0 this is 1,000,000 x 4 + 2 + 2 = 4,000,004. The size covers the whole
            // tree, since the depth limit binds the writer and not the measuring.
            EXPECT_EQ(root.EncodedSize(variant), 1000000u * 2 * width + width + 2);
        }
    });
    // This must come before the skip, which leaves the test at once. The root's destructor would
    // otherwise have to take down the whole chain by itself.
    Dismantle(root);
    if (!ran) GTEST_SKIP() << "no thread with a chosen stack size here";
}

// ---------------------------------------------------------------- failures

// A tree that makes every kind of write, and what a refused write leaves
// behind: when the caller stream refuses it and every write after it
// (`on`), and when it refuses that write alone (`once`).
TEST(EntryWriter, AStreamThatRefusesTheNthWriteLeavesTheRightDiagnostics) {
    // Writes, in order: 1 root word, 2 name word, 3 name bytes, 4 number,
    // 5 user byte, 6-7 ints, 8-9 floats, 10-12 doubles (word, count word,
    // elements), 13-15 string, 16-17 reserving blob (word, length; then a
    // tell and a seek), 18 member word, 19-20 its ints, 21 its end marker,
    // 22-23 longs, 24 root end marker.
    struct Case {
        uint64_t n;
        // For write 1 the list has five records: the header word, the name word, the number, the
        // user byte and the end marker. The attribute words are tried even after a refusal, but
        // the name's bytes are not tried after their word was refused, and the children are passed
        // over while the flag is set.
        Diags on;
        Diag once;
        // The flag stays set when a single write is refused, even though the stream would take the
        // next one. The two words of the reserving blob are the exception, because of the seek
        // behind them.
        bool onceFailed;
    };
    const Diag rootEnd{16, 7, 1, 1};
    const Diag memberEnd{16, 7, 11, 1};
    // The code tells which part was refused: 7 for header words, attribute words, end markers and
    // a string's length, 8 for the count word of the doubles, 10 for text, 16 for ints, 20 for
    // longs and 24 for floats and doubles. The third field is the tag of the entry, so a refused
    // end marker carries the tag of its block.
    const Case cases[] = {
        {1, {rootEnd, rootEnd, rootEnd, rootEnd, rootEnd}, {16, 7, 1, 1}, true},
        {2, {rootEnd, rootEnd, rootEnd, rootEnd}, {16, 7, 1, 1}, true},
        {3, {{16, 10, 1, 1}, rootEnd, rootEnd, rootEnd}, {16, 10, 1, 1}, true},
        {4, {rootEnd, rootEnd, rootEnd}, {16, 7, 1, 1}, true},
        {5, {rootEnd, rootEnd}, {16, 7, 1, 1}, true},
        {6, {{16, 7, 6, 1}, rootEnd}, {16, 7, 6, 1}, true},
        {7, {{16, 16, 6, 1}, rootEnd}, {16, 16, 6, 1}, true},
        {8, {{16, 7, 7, 1}, rootEnd}, {16, 7, 7, 1}, true},
        {9, {{16, 24, 7, 1}, rootEnd}, {16, 24, 7, 1}, true},
        {10, {{16, 7, 8, 1}, rootEnd}, {16, 7, 8, 1}, true},
        {11, {{16, 8, 8, 1}, rootEnd}, {16, 8, 8, 1}, true},
        {12, {{16, 24, 8, 1}, rootEnd}, {16, 24, 8, 1}, true},
        {13, {{16, 7, 9, 1}, rootEnd}, {16, 7, 9, 1}, true},
        {14, {{16, 7, 9, 1}, rootEnd}, {16, 7, 9, 1}, true},
        {15, {{16, 10, 9, 1}, rootEnd}, {16, 10, 9, 1}, true},
        // The blob's seek clears the flag, as every seek does: the member is
        // begun and fails in its turn; refused alone, writing goes on to the
        // end with the flag clear and the error in the list.
        {16, {{16, 7, 10, 1}, memberEnd, memberEnd, rootEnd}, {16, 7, 10, 1}, false},
        {17, {{16, 7, 10, 1}, memberEnd, memberEnd, rootEnd}, {16, 7, 10, 1}, false},
        {18, {memberEnd, memberEnd, rootEnd}, memberEnd, true},
        {19, {{16, 7, 12, 1}, memberEnd, rootEnd}, {16, 7, 12, 1}, true},
        {20, {{16, 16, 12, 1}, memberEnd, rootEnd}, {16, 16, 12, 1}, true},
        {21, {memberEnd, rootEnd}, memberEnd, true},
        {22, {{16, 7, 13, 1}, rootEnd}, {16, 7, 13, 1}, true},
        {23, {{16, 20, 13, 1}, rootEnd}, {16, 20, 13, 1}, true},
        {24, {rootEnd}, rootEnd, true},
    };
    const float third = std::bit_cast<float>(0x3EAAAAABu);
    for (bool once : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "write " << c.n << (once ? " refused alone" : " on"));
            test::SeamGuard seam;
            // Taken as a base before the tree is built, so the check at the end of the pass
            // compares like with like.
            const uint64_t held = alloc_test::Get().outstanding;
            {
                FLENT_BLK root(1, nullptr);
                ASSERT_TRUE(root.SetBlockName("ab"));
                root.blockNumber = 5;
                root.userBytes[2] = 0x41;
                AddInts(root, 6, {1, 2});
                FLENT_FLT* f = AddFlts(root, 7, {third, 2.0f});
                FLENT_DBL* d = AddDbls(root, 8, {-0.1});
                AddStr(root, 9, "xyz");
                AddReservingBlob(root, 10, 4);
                AddInts(*AddMember(*AddList(root, 11)), 12, {5});
                AddLngs(root, 13, {7});

                test::SinkStream sink;
                sink.failAt = c.n;
                sink.failOnce = once;
                FLENT_IO io;
                io.InitUser(&sink, KEY, 0);
                root.Write(io);
                EXPECT_EQ(test::Diags(io), once ? Diags{c.once} : c.on);
                EXPECT_EQ(io.failed, once ? c.onceFailed : true);
                // The severity stays at 16 even in the cases where the seek clears the flag, so a
                // caller who looks only at the flag would miss the refused write.
                EXPECT_EQ(io.maxSeverity, 16);
                // Writes 9 and 12 refuse the keyed elements themselves. The values in the tree
                // must be plain even then, so the writer may not leave by a path that keeps keyed
                // bits in the entry.
                EXPECT_EQ(Bits(f->data[0]), 0x3EAAAAABu);
                EXPECT_EQ(Bits(f->data[1]), Bits(2.0f));
                EXPECT_EQ(Bits(d->data[0]), Bits(-0.1));
                io.Done();
            }
            // Nothing of the write outlives the tree and the context.
            EXPECT_EQ(alloc_test::Get().outstanding, held);
        }
    }
}

TEST(EntryWriter, TheTreeOfTheFailureTableIsWrittenWholeInTwentyFourWrites) {
    FLENT_BLK root(1, nullptr);
    ASSERT_TRUE(root.SetBlockName("ab"));
    root.blockNumber = 5;
    root.userBytes[2] = 0x41;
    AddInts(root, 6, {1, 2});
    AddFlts(root, 7, {1.0f, 2.0f});
    AddDbls(root, 8, {-0.1});
    AddStr(root, 9, "xyz");
    AddReservingBlob(root, 10, 4);
    AddInts(*AddMember(*AddList(root, 11)), 12, {5});
    AddLngs(root, 13, {7});
    const Written w = WriteEntry(root, 0, KEY);
    // This list pins down the numbering of the failure table: a write added, split or merged
    // shifts every later case there. The four bytes of room behind the blob's length do not
    // appear, because they come from a seek and not from a write.
    EXPECT_EQ(w.writes, (std::vector<uint32_t>{2, 2, 2, 2, 2, 2, 4, 2, 8, 2, 4, 8,
                                               2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 4, 2}));
    EXPECT_EQ(w.diags, Diags{});
    EXPECT_FALSE(w.failed);
}

// A header word the back-end refuses is reported like the words around it,
// so that a stream that fails once does not lose an entry unseen.
TEST(EntryWriter, ARefusedHeaderWordStopsTheStream) {
    FLENT_BLK holder(1, nullptr);
    FLENT* entries[] = {AddInts(holder, 6, {1}), AddStr(holder, 9, "x"), AddBlock(holder, 3),
                        AddDbls(holder, 8, {1.0})};
    for (FLENT* e : entries) {
        test::SinkStream sink;
        sink.failAt = 1;
        // Only the first write is refused and later ones would succeed. A writer that did not
        // notice would send a count or elements with no header word before them, and a reader
        // would take those bytes for entries.
        sink.failOnce = true;
        FLENT_IO io;
        io.InitUser(&sink, 0, 0);
        e->Write(io);
        EXPECT_EQ(test::Diags(io), (Diags{{16, 7, static_cast<uint16_t>(e->tag), 1}}))
            << int{e->kind};
        EXPECT_TRUE(io.failed);
        io.Done();
    }
}

}  // namespace
}  // namespace flent
