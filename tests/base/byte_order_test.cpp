// SPDX-License-Identifier: Apache-2.0
// The shared byte coding against bytes written out by hand: every width both
// ways, the most significant byte first of the 3-byte word, and that nothing
// beyond a value's width is touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/byte_order.h"

namespace flent {
namespace {

// One table drives both directions: Load and Store turn a row's run-time width into a call of the
// matching fixed-width function. The size of `bytes` must equal `width`, because Load reads that
// many bytes from it and the guard bytes are placed by its size.
struct Case {
    const char* name;
    int width;  // 2, 3 (big-endian), 4 or 8
    uint64_t value;
    std::vector<uint8_t> bytes;
};

// The bytes within a multi-byte value mostly differ, so a swapped order shows. The top-bit rows
// catch sign extension: 0x80000001 widened with its sign would compare as 0xFFFFFFFF80000001.
const Case CASES[] = {
    {"16 bits", 2, 0xA1B2, {0xB2, 0xA1}},
    {"16 bits, top bit", 2, 0x8001, {0x01, 0x80}},
    {"24 bits, most significant first", 3, 0x0A0B0C, {0x0A, 0x0B, 0x0C}},
    {"24 bits, all set", 3, 0xFFFFFF, {0xFF, 0xFF, 0xFF}},
    {"32 bits", 4, 0x12EF54DC, {0xDC, 0x54, 0xEF, 0x12}},
    {"32 bits, top bit", 4, 0x80000001, {0x01, 0x00, 0x00, 0x80}},
    {"64 bits", 8, 0x0102030405060708, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
    {"64 bits, high word only",
     8,
     0xFEDCBA9800000000,
     {0x00, 0x00, 0x00, 0x00, 0x98, 0xBA, 0xDC, 0xFE}},
};

// Results widen to 64 bits so one comparison serves every row. Any width but 2, 3 or 4 reads eight
// bytes, which would overrun a shorter row.
uint64_t Load(int width, const uint8_t* b) {
    switch (width) {
        case 2:
            return LoadLE16(b);
        case 3:
            return LoadBE24(b);
        case 4:
            return LoadLE32(b);
        default:
            return LoadLE64(b);
    }
}

void Store(int width, uint8_t* b, uint64_t v) {
    switch (width) {
        case 2:
            StoreLE16(b, static_cast<uint16_t>(v));
            return;
        case 3:
            StoreBE24(b, static_cast<uint32_t>(v));
            return;
        case 4:
            StoreLE32(b, static_cast<uint32_t>(v));
            return;
        default:
            StoreLE64(b, v);
            return;
    }
}

TEST(ByteOrder, LoadsAndStoresEveryWidth) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.width, c.bytes.data()), c.value);
        // A guard byte on each side shows that only the value's bytes change.
        std::vector<uint8_t> out(c.bytes.size() + 2, 0x5A);
        // For the 3-byte row `out` becomes 5A 0A 0B 0C 5A.
        Store(c.width, out.data() + 1, c.value);
        EXPECT_EQ(out.front(), 0x5A);
        EXPECT_EQ(out.back(), 0x5A);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end() - 1), c.bytes);
    }
}

TEST(ByteOrder, TheThreeByteWordIgnoresTheTopByte) {
    uint8_t b[3];
    // The 0xEE lies above bit 23, so it is not stored, and the load gives zeros there.
    StoreBE24(b, 0xEE123456);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    EXPECT_EQ(LoadBE24(b), 0x123456u);
}

TEST(ByteOrder, LoadByWidthPicksTheWidth) {
    const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(LoadLE<uint16_t>(b), 0x0201u);
    EXPECT_EQ(LoadLE<uint32_t>(b), 0x04030201u);
    EXPECT_EQ(LoadLE<uint64_t>(b), 0x0807060504030201u);
}

TEST(ByteOrder, StoreByWidthPicksTheWidth) {
    // Nine bytes leave one guard even after the widest store.
    uint8_t b[9] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    StoreLE<uint16_t>(b, 0x0201u);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0x01, 0x02, 0xEE}));
    // Stores go from narrow to wide over the same start, so the byte after each is still 0xEE; the
    // reverse order would overwrite the guards.
    StoreLE<uint32_t>(b, 0x04030201u);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0xEE}));
    StoreLE<uint64_t>(b, 0x0807060504030201u);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 9),
              (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xEE}));
}

}  // namespace
}  // namespace flent
