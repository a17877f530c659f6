// SPDX-License-Identifier: Apache-2.0
// Element readers over real files made from hand-written payload bytes: each
// fixture holds only what follows the header word.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "entries/entry.h"
#include "tests/entries_helpers.h"
#include "tests/stream_helpers.h"

namespace flent {
namespace {

using test::Bytes;
using test::Diag;
using test::Diags;
using test::FileStream;
using test::SeamGuard;
using Diags_ = std::vector<Diag>;

// Handed to each entry these tests build and expected back as the third value of every diagnostic,
// which ties a record to the entry that caused it.
constexpr uint32_t TAG = 77;
// Passed to the streams as their key. Float and double payloads are stored XORed with it, while
// counts, lengths, integers and text are stored plain. A stored zero word decodes to exponent
// field 255, so a float reader that checked words that never arrived would report them.
constexpr uint32_t KEY = 0x7FC3A50Fu;  // as a float: a NaN

// Comparing bit patterns tells -0.0f from 0.0f and lets a NaN equal itself, neither of which float
// comparison does.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// The logical position of the C stream, so it counts the bytes the readers took and not what stdio
// has buffered ahead.
long Pos(const FileStream& s) {
    return std::ftell(s.file);
}

// ---------------------------------------------------------------- complete reads

TEST(ArrayRead, IntegersAreReadLittleEndianWithoutKey) {
    // The byte pairs decode low byte first: 34 12 gives 0x1234 and 00 80 gives 0x8000, which is
    // -32768 as a signed 16-bit value. The stream has a key, so plain results show that integers
    // skip it.
    FileStream s(Bytes().Raw({0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80}), 0, KEY);
    FLENT_INT e(TAG, nullptr);
    // The Read form takes its element count from the caller; nothing in the payload states it.
    e.count = 4;
    e.Read(s.io);
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(e.count, 4u);
    EXPECT_EQ(e.data[0], 1);
    EXPECT_EQ(e.data[1], -1);
    EXPECT_EQ(e.data[2], 0x1234);
    EXPECT_EQ(e.data[3], -32768);
    EXPECT_FALSE(s.io.failed);
    EXPECT_EQ(Diags(s.io), Diags_{});
    EXPECT_EQ(Pos(s), 8);

    // The ninth byte, 0xEE, belongs to whatever follows. The position check below expects it to be
    // left unread.
    FileStream l(Bytes().U32(0x89ABCDEF).U32(7).U8(0xEE), 0, KEY);
    FLENT_LNG g(TAG, nullptr);
    g.count = 2;
    g.Read(l.io);
    ASSERT_NE(g.data, nullptr);
    EXPECT_EQ(g.data[0], static_cast<int32_t>(0x89ABCDEFu));
    EXPECT_EQ(g.data[1], 7);
    EXPECT_EQ(Diags(l.io), Diags_{});
    EXPECT_EQ(Pos(l), 8);  // exactly its payload
}

TEST(ArrayRead, FloatsHaveTheKeyRemovedFromEveryWord) {
    // Worked example: 1.5f is 0x3FC00000, and XORed with the key it is stored as 0x4003A50F. The
    // reader must apply the same XOR to each word to get 1.5f back.
    FileStream s(Bytes().U32(Bits(1.5f) ^ KEY).U32(Bits(-2.25f) ^ KEY).U32(Bits(100.0f) ^ KEY), 0,
                 KEY);
    FLENT_FLT e(TAG, nullptr);
    e.count = 3;
    e.Read(s.io);
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(e.data[0], 1.5f);
    EXPECT_EQ(e.data[1], -2.25f);
    EXPECT_EQ(e.data[2], 100.0f);
    EXPECT_EQ(Diags(s.io), Diags_{});

    // Only the elements carry the key. The leading count 2 is written plain, and a reader that
    // XORed it as well would ask for a wrong number of floats.
    FileStream c(Bytes().U16(2).U32(Bits(0.5f) ^ KEY).U32(Bits(-8.0f) ^ KEY), 0, KEY);
    FLENT_FLT f(TAG, nullptr);
    f.ReadCounted(c.io);
    ASSERT_EQ(f.count, 2u);
    EXPECT_EQ(f.data[0], 0.5f);
    EXPECT_EQ(f.data[1], -8.0f);
    EXPECT_EQ(Diags(c.io), Diags_{});
}

TEST(ArrayRead, DoublesHaveTheKeyRemovedFromBothWords) {
    Bytes b;
    for (double d : {1.5, -2.25, 1.0e300}) {
        // The key in both 32-bit words of the double.
        b.U64(std::bit_cast<uint64_t>(d) ^ (uint64_t{KEY} * 0x100000001u));
    }
    FileStream s(b, 0, KEY);
    FLENT_DBL e(TAG, nullptr);
    e.count = 3;
    e.Read(s.io);
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(e.data[0], 1.5);
    EXPECT_EQ(e.data[1], -2.25);
    EXPECT_EQ(e.data[2], 1.0e300);  // doubles are not range-checked
    EXPECT_EQ(Diags(s.io), Diags_{});
    EXPECT_FALSE(s.io.failed);
}

TEST(ArrayRead, CountedIntegersReadTheirCountFirst) {
    // The count takes 2 bytes and three elements take 6, so the reader stops at 8 with 0xBEEF
    // unread. 0xFFFE comes back as -2, which shows the elements are signed.
    FileStream s(Bytes().U16(3).U16(10).U16(0xFFFE).U16(30).U16(0xBEEF), 0, KEY);
    FLENT_INT e(TAG, nullptr);
    e.count = 99;  // ignored
    e.ReadCounted(s.io);
    ASSERT_EQ(e.count, 3u);
    EXPECT_EQ(e.data[0], 10);
    EXPECT_EQ(e.data[1], -2);
    EXPECT_EQ(e.data[2], 30);
    EXPECT_EQ(Pos(s), 8);

    FileStream l(Bytes().U16(1).U32(0xFFFFFFFF), 0, KEY);
    FLENT_LNG g(TAG, nullptr);
    g.ReadCounted(l.io);
    ASSERT_EQ(g.count, 1u);
    EXPECT_EQ(g.data[0], -1);
    EXPECT_EQ(Diags(l.io), Diags_{});
}

TEST(ArrayRead, CountOfZeroReadsNothingFurther) {
    // One lambda for each counted reader. The entry lives only inside the lambda, so its count and
    // whether it holds storage are copied out before it is destroyed.
    const std::vector<std::function<void(FLENT_IO&, uint32_t*, bool*)>> readers = {
        [](FLENT_IO& io, uint32_t* count, bool* held) {
            FLENT_INT e(TAG, nullptr);
            e.ReadCounted(io);
            *count = e.count;
            *held = e.data != nullptr;
        },
        [](FLENT_IO& io, uint32_t* count, bool* held) {
            FLENT_LNG e(TAG, nullptr);
            e.ReadCounted(io);
            *count = e.count;
            *held = e.data != nullptr;
        },
        [](FLENT_IO& io, uint32_t* count, bool* held) {
            FLENT_FLT e(TAG, nullptr);
            e.ReadCounted(io);
            *count = e.count;
            *held = e.data != nullptr;
        },
    };
    for (size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(i);
        SeamGuard guard;
        FileStream s(Bytes().U16(0).U16(0x1234), 0, KEY);
        // Both results start at the opposite of what is expected, so the checks pass only if the
        // lambda really stored its answers.
        uint32_t count = 1;
        bool held = true;
        readers[i](s.io, &count, &held);
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(held);
        EXPECT_FALSE(s.io.failed);
        EXPECT_EQ(Diags(s.io), Diags_{});
        EXPECT_EQ(Pos(s), 2);
        // The word after the zero count is still there to be read, so an empty array takes exactly
        // its 2 count bytes.
        EXPECT_EQ(s.io.ReadU16(0), 0x1234);
        EXPECT_EQ(alloc_test::Get().outstanding, 0u);
    }
}

TEST(ArrayRead, ReadingAgainReplacesWhatWasHeld) {
    SeamGuard guard;
    {
        // Two counted arrays back to back: {5, 6} and then {9}. The second is shorter, so a reader
        // that kept the old count or appended to it would be noticed.
        FileStream s(Bytes().U16(2).U32(5).U32(6).U16(1).U32(9), 0, KEY);
        FLENT_LNG e(TAG, nullptr);
        e.ReadCounted(s.io);
        ASSERT_EQ(e.count, 2u);
        e.ReadCounted(s.io);
        ASSERT_EQ(e.count, 1u);
        EXPECT_EQ(e.data[0], 9);
    }
    // The entry is gone once the inner block ends. A total of zero therefore covers the storage of
    // the first read too, which the second read had to free when it replaced it.
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
}

// ---------------------------------------------------------------- short reads

// What an array entry holds after the read, as 32-bit words per element
// (16-bit elements widened without sign, doubles as their two words).
struct ArrayOutcome {
    uint32_t count;
    std::vector<uint64_t> words;
};

// Copies the values out of the entry, since the entry and its storage do not outlive the caller's
// scope. With null data the words stay empty whatever the count says, so a count without storage
// shows up as a mismatch.
template <class T>
ArrayOutcome Outcome(const ArrayEntry<T>& a) {
    ArrayOutcome o{a.count, {}};
    if (a.data == nullptr) return o;
    for (uint32_t i = 0; i < a.count; ++i) {
        if constexpr (sizeof(T) == 2) {
            // Going through uint16_t stops sign extension: the element 0xF222 is negative as
            // int16_t and would otherwise widen to 0xFFFFFFFFFFFFF222.
            o.words.push_back(static_cast<uint16_t>(a.data[i]));
        } else if constexpr (sizeof(T) == 4) {
            o.words.push_back(std::bit_cast<uint32_t>(a.data[i]));
        } else {
            o.words.push_back(std::bit_cast<uint64_t>(a.data[i]));
        }
    }
    return o;
}

// Names the reader a table row runs. Doubles appear in the Read form only.
enum class Reader { IntRead, LngRead, FltRead, DblRead, IntCounted, LngCounted, FltCounted };

// Runs one array reader; `preset` is the caller's count for the Read forms.
ArrayOutcome RunArray(Reader r, FLENT_IO& io, uint32_t preset) {
    // Each case builds a fresh entry and returns its contents by value. The entry is destroyed on
    // return, which lets callers check afterwards that no storage is left.
    switch (r) {
        case Reader::IntRead: {
            FLENT_INT e(TAG, nullptr);
            e.count = preset;
            e.Read(io);
            return Outcome(e);
        }
        case Reader::LngRead: {
            FLENT_LNG e(TAG, nullptr);
            e.count = preset;
            e.Read(io);
            return Outcome(e);
        }
        case Reader::FltRead: {
            FLENT_FLT e(TAG, nullptr);
            e.count = preset;
            e.Read(io);
            return Outcome(e);
        }
        case Reader::DblRead: {
            FLENT_DBL e(TAG, nullptr);
            e.count = preset;
            e.Read(io);
            return Outcome(e);
        }
        case Reader::IntCounted: {
            FLENT_INT e(TAG, nullptr);
            e.ReadCounted(io);
            return Outcome(e);
        }
        case Reader::LngCounted: {
            FLENT_LNG e(TAG, nullptr);
            e.ReadCounted(io);
            return Outcome(e);
        }
        case Reader::FltCounted: {
            FLENT_FLT e(TAG, nullptr);
            e.ReadCounted(io);
            return Outcome(e);
        }
    }
    // Reached only if the value matches no enumerator; it gives every path a return value.
    return {};
}

// One row of the short-read table. For the counted readers the count is part of the bytes and
// preset is not used.
struct ShortCase {
    const char* name;
    Reader reader;
    uint32_t preset;
    std::vector<uint8_t> bytes;
    // Its size is also the expected count: a short read leaves the count at what was asked for and
    // does not lower it to what arrived.
    std::vector<uint64_t> words;  // every element afterwards
    uint16_t code;
};

// Integers keep what arrived (a half element too) and read 0 after it;
// floats and doubles read 0 throughout, with no element diagnostics even
// though a zero word XORed with the key would be out of range.
TEST(ArrayShortRead, KeepsWhatTheTableSaysAndReportsOnce) {
    // Row two traced: the bytes 01 00 02 00 7F fill elements 0 and 1 and the low half of element
    // 2. The missing high byte reads as 0, giving 0x007F, and element 3 is 0. The sizes in the
    // counted rows' names leave out the 2 count bytes.
    const ShortCase cases[] = {
        {"int 4 of which 4 bytes",
         Reader::IntRead,
         4,
         Bytes().U16(0x1111).U16(0xF222),
         {0x1111, 0xF222, 0, 0},
         15},
        {"int 4 of which 5 bytes",
         Reader::IntRead,
         4,
         Bytes().U16(1).U16(2).U8(0x7F),
         {1, 2, 0x7F, 0},
         15},
        {"int 1, nothing", Reader::IntRead, 1, {}, {0}, 15},
        {"lng 2 of which 6 bytes",
         Reader::LngRead,
         2,
         Bytes().U32(0xDEADBEEF).U16(0xCAFE),
         {0xDEADBEEF, 0xCAFE},
         19},
        {"flt 3 of which 8 bytes",
         Reader::FltRead,
         3,
         Bytes().U32(Bits(1.0f) ^ KEY).U32(Bits(2.0f) ^ KEY),
         {0, 0, 0},
         23},
        {"flt 2 of which 7 bytes", Reader::FltRead, 2, Bytes().U32(KEY).Raw({1, 2, 3}), {0, 0}, 23},
        {"dbl 3 of which 20 bytes", Reader::DblRead, 3, Bytes().Fill(20, 0x3F), {0, 0, 0}, 23},
        {"int counted 3 of which 2 bytes",
         Reader::IntCounted,
         0,
         Bytes().U16(3).U16(0x4444),
         {0x4444, 0, 0},
         17},
        {"lng counted 2 of which 5 bytes",
         Reader::LngCounted,
         0,
         Bytes().U16(2).U32(0x01020304).U8(0x55),
         {0x01020304, 0x55},
         21},
        {"flt counted 2 of which 4 bytes",
         Reader::FltCounted,
         0,
         Bytes().U16(2).U32(Bits(3.0f) ^ KEY),
         {0, 0},
         25},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so the allocation figures checked at the end belong to this row
        // alone.
        SeamGuard guard;
        FileStream s(c.bytes, 0, KEY);
        const ArrayOutcome o = RunArray(c.reader, s.io, c.preset);
        EXPECT_EQ(o.count, c.words.size());
        EXPECT_EQ(o.words, c.words);
        EXPECT_TRUE(s.io.failed);
        EXPECT_EQ(s.io.maxSeverity, 16);
        // Exactly one record, however many elements are missing. The code differs by element type
        // and by form: 15, 19 and 23 for the Read forms of integers, longs and floating point, and
        // 17, 21 and 25 for the counted forms.
        EXPECT_EQ(Diags(s.io), (Diags_{{16, c.code, TAG, 2}}));
        // The record is allocated storage held by the stream, so it has to be released here before
        // the total can be zero.
        s.io.Done();
        EXPECT_EQ(alloc_test::Get().outstanding, 0u);  // entry and diagnostics freed
    }
}

TEST(ArrayShortRead, CountCutShortLeavesTheEntryEmpty) {
    for (Reader r : {Reader::IntCounted, Reader::LngCounted, Reader::FltCounted}) {
        SCOPED_TRACE(static_cast<int>(r));
        // One of the two count bytes is present. The count cannot be known, so the entry stays
        // empty and the cut is reported with code 11.
        FileStream one(Bytes().U8(5), 0, KEY);
        ArrayOutcome o = RunArray(r, one.io, 0);
        EXPECT_EQ(o.count, 0u);
        EXPECT_TRUE(o.words.empty());
        EXPECT_TRUE(one.io.failed);
        EXPECT_EQ(Diags(one.io), (Diags_{{16, 11, TAG, 2}}));

        // With no byte at all the read still fails, but without a record. Only a count that was
        // begun and then cut short is reported.
        FileStream none(Bytes(), 0, KEY);
        o = RunArray(r, none.io, 0);
        EXPECT_EQ(o.count, 0u);
        EXPECT_TRUE(none.io.failed);
        EXPECT_EQ(Diags(none.io), Diags_{});
    }
}

// ---------------------------------------------------------------- no storage

struct NoStorageCase {
    const char* name;
    std::function<void(FLENT_IO&, bool* empty)> run;
    std::vector<uint8_t> bytes;
    Diag diag;
    long consumed;  // the count or length only
};

// Both halves matter: a count left over null data would lead later code to index a null pointer.
template <class A>
bool ArrayEmpty(const A& a) {
    return a.count == 0 && a.data == nullptr;
}

TEST(ReaderNoStorage, ReportsCountOrLengthAndLeavesEntryEmpty) {
    // The last value of each record is the count or length asked for. Most rows carry their whole
    // payload, so the failure comes from the storage and not from short data. The Read forms
    // expect position 0 because their count comes from the caller, the others 2 or 4 for the count
    // or length they read first.
    const NoStorageCase cases[] = {
        {"int read",
         [](FLENT_IO& io, bool* empty) {
             FLENT_INT e(TAG, nullptr);
             e.count = 8;
             e.Read(io);
             *empty = ArrayEmpty(e);
         },
         Bytes().Fill(16, 1),
         {16, 36, TAG, 8},
         0},
        {"lng read",
         [](FLENT_IO& io, bool* empty) {
             FLENT_LNG e(TAG, nullptr);
             e.count = 256;
             e.Read(io);
             *empty = ArrayEmpty(e);
         },
         Bytes().Fill(1024, 1),
         {16, 37, TAG, 256},
         0},
        {"flt read",
         [](FLENT_IO& io, bool* empty) {
             FLENT_FLT e(TAG, nullptr);
             e.count = 32;
             e.Read(io);
             *empty = ArrayEmpty(e);
         },
         Bytes().Fill(128, 0),
         {16, 38, TAG, 32},
         0},
        {"dbl read",
         [](FLENT_IO& io, bool* empty) {
             FLENT_DBL e(TAG, nullptr);
             e.count = 3;
             e.Read(io);
             *empty = ArrayEmpty(e);
         },
         Bytes().Fill(24, 0),
         {16, 38, TAG, 3},
         0},
        {"int counted",
         [](FLENT_IO& io, bool* empty) {
             // 65535 is the largest value a 16-bit count can hold, and it still fits the record
             // unclamped.
             FLENT_INT e(TAG, nullptr);
             e.ReadCounted(io);
             *empty = ArrayEmpty(e);
         },
         Bytes().U16(65535),
         {16, 33, TAG, 65535},
         2},
        {"lng counted",
         [](FLENT_IO& io, bool* empty) {
             FLENT_LNG e(TAG, nullptr);
             e.ReadCounted(io);
             *empty = ArrayEmpty(e);
         },
         Bytes().U16(300).Fill(1200, 0),
         {16, 34, TAG, 300},
         2},
        {"flt counted",
         [](FLENT_IO& io, bool* empty) {
             FLENT_FLT e(TAG, nullptr);
             e.ReadCounted(io);
             *empty = ArrayEmpty(e);
         },
         Bytes().U16(2).Fill(8, 0),
         {16, 35, TAG, 2},
         2},
        {"str16",
         [](FLENT_IO& io, bool* empty) {
             FLENT_STR e(TAG, nullptr);
             e.Read(io);
             *empty = e.length == 0 && e.data == nullptr;
         },
         Bytes().U16(300).Fill(300, 'x'),
         {16, 31, TAG, 300},
         2},
        {"blob16",
         [](FLENT_IO& io, bool* empty) {
             FLENT_BSTR e(TAG, nullptr);
             e.Read(io);
             *empty = e.length == 0 && e.data == nullptr;
         },
         Bytes().U16(5).Text("bytes"),
         {16, 31, TAG, 5},
         2},
        {"str32, length above 16 bits",  // the length is clamped in the record
         [](FLENT_IO& io, bool* empty) {
             FLENT_STR e(TAG, nullptr);
             // 0x0FFFFFFF is the largest length that is not refused outright, so this call gets as
             // far as asking for storage.
             e.ReadLarge(io);
             *empty = e.length == 0 && e.data == nullptr;
         },
         Bytes().U32(0x0FFFFFFF).Text("short"),
         {16, 32, TAG, 0xFFFF},
         4},
        {"blob32",
         [](FLENT_IO& io, bool* empty) {
             FLENT_BSTR e(TAG, nullptr);
             e.ReadLarge(io);
             *empty = e.length == 0 && e.data == nullptr;
         },
         Bytes().U32(4).Text("abcd"),
         {16, 32, TAG, 4},
         4},
    };
    for (const NoStorageCase& c : cases) {
        SCOPED_TRACE(c.name);
        SeamGuard guard;
        FileStream s(c.bytes, 0, KEY);
        alloc_test::FailNth(1);  // the payload's storage; the record comes after
        bool empty = false;
        c.run(s.io, &empty);
        EXPECT_TRUE(empty);
        EXPECT_TRUE(s.io.failed);
        EXPECT_EQ(s.io.maxSeverity, 16);
        EXPECT_EQ(Diags(s.io), Diags_{c.diag});
        // Exactly one allocation was refused. The record is allocated after it and must succeed,
        // otherwise there would be nothing to compare with the expected diagnostic.
        EXPECT_EQ(alloc_test::Get().failures, 1u);
        // The reader gives up before touching the payload, so the stream stands right after the
        // count or length.
        EXPECT_EQ(Pos(s), c.consumed);
        s.io.Done();
        EXPECT_EQ(alloc_test::Get().outstanding, 0u);
    }
}

// ---------------------------------------------------------------- float check

struct FloatCase {
    uint32_t bits;
    uint16_t code;  // 0: passes unchanged
};

// One short-form array holding every case in order: each rejected element
// gives one warning with its index and becomes +0; the flag stays clear.
TEST(ShortFloatCheck, RejectsOutOfRangeElementsInIndexOrder) {
    // Two tests show here. A biased exponent below 8 or above 246 gives code 23, with zeros of
    // either sign exempt although their exponent is 0. Otherwise a magnitude of 12000000 or more
    // gives 42. So 1.0e30f, well below 2^120, gives 42, while 0x7B800000 has exponent 247 and
    // gives 23.
    const FloatCase cases[] = {
        {Bits(0.0f), 0},
        {Bits(-0.0f), 0},  // kept with its sign
        {Bits(1.0f), 0},
        {Bits(-11999999.0f), 0},
        {Bits(11999999.0f), 0},
        {0x04000000u, 0},   // 2^-119: biased exponent 8
        {0x7B7FFFFFu, 42},  // just below 2^120: exponent 246 passes, magnitude does not
        {Bits(12000000.0f), 42},
        {Bits(-12000000.0f), 42},
        {Bits(1.0e30f), 42},
        {Bits(-1.0e30f), 42},
        {0x00000001u, 23},  // denormal
        {0x80000001u, 23},
        {0x03FFFFFFu, 23},  // just below 2^-119
        {Bits(1.0e-37f), 23},
        {Bits(std::numeric_limits<float>::infinity()), 23},
        {Bits(-std::numeric_limits<float>::infinity()), 23},
        {0x7FC00000u, 23},  // NaN
        {0xFFC00001u, 23},
        {0x7B800000u, 23},  // 2^120
    };
    const uint32_t n = sizeof cases / sizeof cases[0];
    Bytes b;
    for (const FloatCase& c : cases)
        b.U32(c.bits ^ KEY);
    FileStream s(b, 0, KEY);
    FLENT_FLT e(TAG, nullptr);
    e.count = n;
    e.Read(s.io);
    ASSERT_NE(e.data, nullptr);
    ASSERT_EQ(e.count, n);

    Diags_ expected;
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        if (cases[i].code == 0) {
            // Compared as bits because -0.0f equals 0.0f as a float, and a lost sign would pass
            // unnoticed.
            EXPECT_EQ(Bits(e.data[i]), cases[i].bits);
        } else {
            EXPECT_EQ(Bits(e.data[i]), 0u);
            // Warnings are collected in index order, and the vector comparison below requires the
            // same order from the reader. Severity 4 marks a warning, as against 16 for a failed
            // read.
            expected.push_back({4, cases[i].code, TAG, static_cast<uint16_t>(i)});
        }
    }
    EXPECT_EQ(Diags(s.io), expected);
    EXPECT_FALSE(s.io.failed);
    EXPECT_EQ(s.io.maxSeverity, 4);
}

TEST(ShortFloatCheck, ThreeBadElementsGiveThreeWarningsAndReadingGoesOn) {
    // Indexes 0, 2 and 5 are bad: 2e7 is above the magnitude limit, 0x00000001 is a denormal and
    // 0x7F800000 is infinity. Good values sit between them, so a reader that stopped at the first
    // bad one would be caught.
    const uint32_t words[] = {Bits(2e7f), Bits(1.0f),  0x00000001u, Bits(2.0f),
                              Bits(3.0f), 0x7F800000u, Bits(4.0f)};
    Bytes b;
    for (uint32_t w : words)
        b.U32(w ^ KEY);
    b.U16(0xABCD);  // what follows the array
    FileStream s(b, 0, KEY);
    FLENT_FLT e(TAG, nullptr);
    e.count = 7;
    e.Read(s.io);
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(Diags(s.io), (Diags_{{4, 42, TAG, 0}, {4, 23, TAG, 2}, {4, 23, TAG, 5}}));
    const float expected[] = {0.0f, 1.0f, 0.0f, 2.0f, 3.0f, 0.0f, 4.0f};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Bits(e.data[i]), Bits(expected[i])) << i;
    EXPECT_FALSE(s.io.failed);
    EXPECT_EQ(s.io.maxSeverity, 4);
    EXPECT_EQ(s.io.ReadU16(0), 0xABCD);  // the stream goes on
}

TEST(ShortFloatCheck, RunsOnValuesWithTheKeyRemoved) {
    // A stored word equal to the key is +0 and passes; a stored word of 0
    // would be the key itself, which this key makes a denormal.
    static_assert(((KEY >> 23) & 0xFF) < 8 || ((KEY >> 23) & 0xFF) > 246);
    FileStream s(Bytes().U32(KEY).U32(Bits(5.0f) ^ KEY), 0, KEY);
    FLENT_FLT e(TAG, nullptr);
    e.count = 2;
    e.Read(s.io);
    ASSERT_NE(e.data, nullptr);
    // The bit comparison demands +0 exactly; a float comparison would accept -0.0f as well.
    EXPECT_EQ(Bits(e.data[0]), 0u);
    EXPECT_EQ(e.data[1], 5.0f);
    EXPECT_EQ(Diags(s.io), Diags_{});
}

TEST(ShortFloatCheck, CountedFormTakesFloatsUnchecked) {
    // In the Read form these four would give 42, 23, 23 and 23 and become zero. The counted form
    // has to keep them bit for bit, and the comparison uses bits because the third is a NaN and
    // equals nothing as a float.
    const uint32_t words[] = {Bits(12000000.0f), 0x00000001u, 0x7FC00000u, 0x7B800000u};
    Bytes b;
    b.U16(4);
    for (uint32_t w : words)
        b.U32(w ^ KEY);
    FileStream s(b, 0, KEY);
    FLENT_FLT e(TAG, nullptr);
    e.ReadCounted(s.io);
    ASSERT_EQ(e.count, 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Bits(e.data[i]), words[i]) << i;
    EXPECT_EQ(Diags(s.io), Diags_{});
    EXPECT_EQ(s.io.maxSeverity, 0);
}

// ---------------------------------------------------------------- strings

std::string Pattern(size_t n, size_t from = 0) {
    // The second parameter shifts the start, so the result can match a stretch from the middle of
    // a longer pattern, such as the text that follows a length prefix.
    std::string t;
    for (size_t i = 0; i < n; ++i)
        t += static_cast<char>(test::PatternByte(from + i));
    return t;
}

TEST(StringRead, SixteenBitLengthThenText) {
    // The lengths sit on both sides of the 1024-byte chunk: 1023 is a remainder only, 1024 one
    // full chunk with no remainder, 1025 a chunk and one byte. 65535 is the most a 16-bit length
    // can state.
    const struct { uint16_t length; } cases[] = {{1}, {5}, {1023}, {1024}, {1025}, {3000}, {65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        SeamGuard guard;
        const std::string text = Pattern(c.length);
        // The '!' after the text is not part of it. If the reader took one byte too many, it would
        // show up in place of the terminating zero or in the position.
        FileStream s(Bytes().U16(c.length).Text(text).U8('!'), 0, KEY);
        for (int blob = 0; blob < 2; ++blob) {
            // Both passes read the same file, first as a string and then as a blob, so the second
            // has to start again at the length.
            std::rewind(s.file);
            FLENT_BSTR b(TAG, nullptr);
            FLENT_STR t(TAG, nullptr);
            // Both objects are declared outside the choice, so the reference stays valid for the
            // whole pass and the blob is read through its base class.
            FLENT_STR& e = blob ? static_cast<FLENT_STR&>(b) : t;
            e.Read(s.io);
            ASSERT_EQ(e.length, c.length);
            ASSERT_NE(e.data, nullptr);
            EXPECT_EQ(std::string(e.data, e.length), text);
            EXPECT_EQ(e.data[e.length], '\0');
            EXPECT_EQ(Pos(s), 2 + c.length);
        }
        EXPECT_EQ(Diags(s.io), Diags_{});
        // The text plus one byte for the terminating zero, so length 1024 asks for 1025 bytes.
        // Nothing larger may be requested on the way.
        EXPECT_EQ(alloc_test::Get().largest, c.length + 1u);  // as the length says
    }
}

TEST(StringRead, LengthZeroHoldsNoText) {
    FileStream s(Bytes().U16(0).U16(0x55AA), 0, KEY);
    FLENT_STR e(TAG, nullptr);
    e.Read(s.io);
    EXPECT_EQ(e.length, 0u);
    EXPECT_EQ(e.data, nullptr);
    EXPECT_EQ(Diags(s.io), Diags_{});
    EXPECT_EQ(s.io.ReadU16(0), 0x55AA);

    FileStream l(Bytes().U32(0).U16(0x55AA), 0, KEY);
    FLENT_STR g(TAG, nullptr);
    g.ReadLarge(l.io);
    EXPECT_EQ(g.length, 0u);
    EXPECT_EQ(g.data, nullptr);
    EXPECT_EQ(l.io.ReadU16(0), 0x55AA);
}

TEST(StringRead, TextIsReadInChunksOf1024AndARemainder) {
    for (int large = 0; large < 2; ++large) {
        SCOPED_TRACE(large);
        Bytes prefix = large ? Bytes().U32(3000) : Bytes().U16(3000);
        // The stream serves the prefix and then pattern bytes numbered by their position in the
        // whole stream, which is why the expected text below starts at the prefix size and not at
        // 0.
        test::ServedStream user(prefix, prefix.v.size() + 3000);
        FLENT_IO io{};
        io.InitUser(&user, KEY, 0);
        FLENT_STR e(TAG, nullptr);
        if (large) {
            e.ReadLarge(io);
        } else {
            e.Read(io);
        }
        // The length is one read of 4 or 2 bytes. Then 3000 = 2 * 1024 + 952 gives two full chunks
        // and a remainder. Stream callbacks see these sizes, so changing the chunking changes what
        // they are asked for.
        EXPECT_EQ(user.reads, (std::vector<uint32_t>{large ? 4u : 2u, 1024, 1024, 952}));
        ASSERT_EQ(e.length, 3000u);
        EXPECT_EQ(std::string(e.data, 3000), Pattern(3000, prefix.v.size()));
        EXPECT_EQ(Diags(io), Diags_{});
        io.Done();
    }
}

// One row for a text whose file ends early. Both length and present count text bytes only, without
// the length prefix.
struct ShortTextCase {
    const char* name;
    bool large;
    uint32_t length;
    uint32_t present;  // text bytes in the file
    uint16_t code;     // 13: a full chunk came short, 14: the remainder
};

TEST(StringShortRead, LengthCountsTheBytesThatArrived) {
    // The code tells which read came short. With 2990 of 3000 bytes both full chunks arrive and
    // the remainder gets 942 of 952, so 14. With 1500 the second chunk gets 476 of 1024, so 13. A
    // length of 100 has no full chunk, so even an empty payload gives 14.
    const ShortTextCase cases[] = {
        {"remainder 10 short", false, 3000, 2990, 14},
        {"second chunk short", false, 3000, 1500, 13},
        {"nothing at all", false, 100, 0, 14},
        {"first chunk empty", false, 2048, 0, 13},
        {"large, remainder 10 short", true, 3000, 2990, 14},
        {"large, chunk short", true, 70000, 5000, 13},
    };
    for (const ShortTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        SeamGuard guard;
        {
            const std::string text = Pattern(c.present);
            Bytes b =
                c.large ? Bytes().U32(c.length) : Bytes().U16(static_cast<uint16_t>(c.length));
            FileStream s(b.Text(text), 0, KEY);
            FLENT_STR e(TAG, nullptr);
            if (c.large) {
                e.ReadLarge(s.io);
            } else {
                e.Read(s.io);
            }
            // Unlike the arrays, which keep their count, a string lowers its length to the bytes
            // that arrived.
            EXPECT_EQ(e.length, c.present);
            EXPECT_TRUE(s.io.failed);
            EXPECT_EQ(Diags(s.io), (Diags_{{16, c.code, TAG, 2}}));
            if (c.present == 0) {
                // Nothing arrived: like every string of length 0, no storage.
                EXPECT_EQ(e.data, nullptr);
            } else {
                ASSERT_NE(e.data, nullptr);
                // In the chunk cases one byte differs from the file. With 1500 bytes present the
                // short chunk starts at 1500 / 1024 * 1024 = 1024, and that byte becomes zero; the
                // bytes after it are kept and still counted in the length.
                std::string expected = text;
                // The text read ends a short full chunk at its start.
                if (c.code == 13) expected[c.present / 1024 * 1024] = '\0';
                EXPECT_EQ(std::string(e.data, e.length), expected);
                EXPECT_EQ(e.data[e.length], '\0');
            }
        }
        // The inner block has ended both the entry and the stream, so the text and the diagnostic
        // record must both be released by now.
        EXPECT_EQ(alloc_test::Get().outstanding, 0u);
    }
}

TEST(StringLarge, LengthWithTopBitsSetIsRefusedBeforeThePayload) {
    // The record's last value is the refused length shifted right by 20 bits, which fits 16 bits:
    // 0x10000000 gives 0x100 = 256 and 0xFFFFFFFF gives 0xFFF = 4095. Any of the top four bits
    // being set is enough for refusal.
    const struct {
        uint32_t length;
        uint16_t arg2;
    } cases[] = {{0x10000000u, 256}, {0x80000000u, 2048}, {0xFFFFFFFFu, 4095}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        SeamGuard guard;
        FileStream s(Bytes().U32(c.length).Text("payload"), 0, KEY);
        FLENT_BSTR e(TAG, nullptr);
        e.ReadLarge(s.io);
        EXPECT_EQ(e.length, 0u);
        EXPECT_EQ(e.data, nullptr);
        EXPECT_TRUE(s.io.failed);
        EXPECT_EQ(Diags(s.io), (Diags_{{16, 41, TAG, c.arg2}}));
        EXPECT_EQ(Pos(s), 4);
        EXPECT_EQ(alloc_test::Get().allocations, 1u);  // the record only
    }
}

TEST(StringLarge, LengthCutShortReportsTwelve) {
    // Three of the four length bytes are present, which gives code 12. The 16-bit length below,
    // with one byte of two, gives 11, the same code as a cut array count.
    FileStream s(Bytes().Raw({1, 2, 3}), 0, KEY);
    FLENT_STR e(TAG, nullptr);
    e.ReadLarge(s.io);
    EXPECT_EQ(e.length, 0u);
    EXPECT_EQ(e.data, nullptr);
    EXPECT_EQ(Diags(s.io), (Diags_{{16, 12, TAG, 2}}));

    FileStream t(Bytes().U8(1), 0, KEY);
    FLENT_STR f(TAG, nullptr);
    f.Read(t.io);
    EXPECT_EQ(f.length, 0u);
    EXPECT_EQ(Diags(t.io), (Diags_{{16, 11, TAG, 2}}));
}

// The largest length accepted, read whole from a sparse file: storage is had
// once, at the size the length asks for.
TEST(StringLarge, LargestAcceptedLengthIsReadWhole) {
    SeamGuard guard;
    constexpr uint32_t n = 0x0FFFFFFF;
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::vector<uint8_t> head = Bytes().U32(n).Text("head");
    ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), f), head.size());
    // Seeks to the last text byte, after the 4-byte length, and writes only that one. This
    // stretches the file to its full size without writing the bytes between.
    ASSERT_EQ(std::fseek(f, 4 + n - 1, SEEK_SET), 0);
    ASSERT_EQ(std::fputc('Z', f), 'Z');
    std::rewind(f);
    FLENT_IO io{};
    io.Init(f, KEY, 0);
    {
        FLENT_STR e(TAG, nullptr);
        e.ReadLarge(io);
        EXPECT_EQ(Diags(io), Diags_{});
        EXPECT_FALSE(io.failed);
        ASSERT_EQ(e.length, n);
        ASSERT_NE(e.data, nullptr);
        EXPECT_EQ(std::string(e.data, 4), "head");
        EXPECT_EQ(e.data[4], '\0');  // the hole reads as zeros
        EXPECT_EQ(e.data[n - 1], 'Z');
        EXPECT_EQ(e.data[n], '\0');
        // The text and its terminating zero, 2^28 bytes in all. A buffer grown by doubling and
        // copying would be likely to exceed this figure.
        EXPECT_EQ(alloc_test::Get().largest, uint64_t{n} + 1);
    }
    io.Done();
    // The test opened this file itself, so it also closes it, after the stream has finished with
    // it.
    std::fclose(f);
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
}

// A 40-byte file that claims a text of 2^28 - 1 bytes: the reader holds
// storage for what the file can deliver, and the outcome is that of the short
// read (the first chunk came short).
TEST(StringLarge, ShortFileClaimingHugeTextHoldsOnlyWhatItCanDeliver) {
    SeamGuard guard;
    const std::string text = Pattern(36);
    FileStream s(Bytes().U32(0x0FFFFFFF).Text(text), 0, KEY);
    {
        FLENT_BSTR e(TAG, nullptr);
        e.ReadLarge(s.io);
        EXPECT_EQ(Diags(s.io), (Diags_{{16, 13, TAG, 2}}));
        EXPECT_TRUE(s.io.failed);
        ASSERT_EQ(e.length, 36u);
        ASSERT_NE(e.data, nullptr);
        std::string expected = text;
        expected[0] = '\0';  // the start of the short chunk
        EXPECT_EQ(std::string(e.data, 36), expected);
        EXPECT_EQ(e.data[36], '\0');
        // Upper limits, not exact sizes: the 36 bytes and their zero need 37. The peak limit
        // leaves room for the text and the diagnostic record held at the same time.
        EXPECT_LE(alloc_test::Get().largest, 64u);
        EXPECT_LE(alloc_test::Get().peak, 128u);
    }
    s.io.Done();
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
}

// ---------------------------------------------------------------- failure flag

// Every reader, called while the flag is set, leaves its entry, the stream
// and the diagnostics exactly as they were.
TEST(ReaderWithFailureFlag, ChangesNothing) {
    SeamGuard guard;
    FLENT_INT i(TAG, nullptr);
    FLENT_LNG l(TAG, nullptr);
    FLENT_FLT f(TAG, nullptr);
    FLENT_DBL d(TAG, nullptr);
    FLENT_STR s(TAG, nullptr);
    FLENT_BSTR b(TAG, nullptr);
    i.count = 2;
    // The storage comes from AllocZeroed because the entries free what they hold when they are
    // destroyed, so it has to come from the matching allocator. Two 16-bit elements take the 4
    // bytes.
    i.data = static_cast<int16_t*>(AllocZeroed(4));
    l.count = 1;
    l.data = static_cast<int32_t*>(AllocZeroed(4));
    f.count = 1;
    f.data = static_cast<float*>(AllocZeroed(4));
    d.count = 1;
    d.data = static_cast<double*>(AllocZeroed(8));
    s.length = 3;
    s.data = static_cast<char*>(AllocZeroed(4));
    b.length = 500;  // a reserved blob without storage

    const struct {
        const char* name;
        std::function<void(FLENT_IO&)> read;
    } readers[] = {
        {"int Read", [&](FLENT_IO& io) { i.Read(io); }},
        {"int ReadCounted", [&](FLENT_IO& io) { i.ReadCounted(io); }},
        {"lng Read", [&](FLENT_IO& io) { l.Read(io); }},
        {"lng ReadCounted", [&](FLENT_IO& io) { l.ReadCounted(io); }},
        {"flt Read", [&](FLENT_IO& io) { f.Read(io); }},
        {"flt ReadCounted", [&](FLENT_IO& io) { f.ReadCounted(io); }},
        {"dbl Read", [&](FLENT_IO& io) { d.Read(io); }},
        {"str Read", [&](FLENT_IO& io) { s.Read(io); }},
        {"str ReadLarge", [&](FLENT_IO& io) { s.ReadLarge(io); }},
        {"bstr Read", [&](FLENT_IO& io) { b.Read(io); }},
        {"bstr ReadLarge", [&](FLENT_IO& io) { b.ReadLarge(io); }},
    };
    const void* held[] = {i.data, l.data, f.data, d.data, s.data};
    // Taken after the entries got their storage, so the comparison at the end sees only what the
    // readers did.
    const alloc_test::Stats before = alloc_test::Get();
    for (const auto& r : readers) {
        SCOPED_TRACE(r.name);
        // There is enough data here for each reader to make progress if it ignored the flag: the
        // counted forms would find a count of 1, and the large forms a length of 1. The position
        // check would then fail.
        FileStream st(Bytes().U16(1).U32(0x10000000).Fill(16, 0), 0, KEY);
        // Set by hand, so no record exists and the severity is still 0; whatever turns up below
        // was added by the reader.
        st.io.failed = true;
        r.read(st.io);
        EXPECT_TRUE(st.io.failed);
        EXPECT_EQ(Diags(st.io), Diags_{});
        EXPECT_EQ(st.io.maxSeverity, 0);
        EXPECT_EQ(Pos(st), 0);
    }
    EXPECT_EQ(i.count, 2u);
    EXPECT_EQ(l.count, 1u);
    EXPECT_EQ(f.count, 1u);
    EXPECT_EQ(d.count, 1u);
    EXPECT_EQ(s.length, 3u);
    EXPECT_EQ(b.length, 500u);
    EXPECT_EQ(b.data, nullptr);
    // Pointers are compared as well as counts, since a reader that freed and replaced the storage
    // could leave the same count behind.
    const void* after[] = {i.data, l.data, f.data, d.data, s.data};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(after[k], held[k]) << k;
    EXPECT_EQ(alloc_test::Get().allocations, before.allocations);
    // Compared with the earlier figure and not with zero, because the entries are still alive here
    // and hold their storage.
    EXPECT_EQ(alloc_test::Get().outstanding, before.outstanding);
}

}  // namespace
}  // namespace flent
