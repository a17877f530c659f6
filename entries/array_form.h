// SPDX-License-Identifier: Apache-2.0
// The choices the writer and the size calculator share, so that the size
// always follows the form the writer picks: which form an array's count
// takes, and which floats the short form would not carry.
#pragma once

#include <bit>
#include <cstdint>

namespace flent {

// A count word with bits 31-30 = 00 under this tag counts doubles, not
// 16-bit units; a reader names the array it makes 290.
constexpr uint32_t TAG_DOUBLE_COUNT = 288;

// Low bits of an array count the writer keeps: the top two bits are never
// written (warning 78), a 32-bit count word holds 26 bits, and in 16-bit
// units a double count holds 24.
constexpr uint32_t COUNT_BITS30 = 0x3FFFFFFF;
constexpr uint32_t COUNT_WORD_BITS = 0x03FFFFFF;
constexpr uint32_t DOUBLE_COUNT_BITS = 0x00FFFFFF;
// A string or blob length: below 65,535 in 16 bits, else 28 bits.
constexpr uint32_t LENGTH16_LIMIT = 65535;
constexpr uint32_t LENGTH32_BITS = 0x0FFFFFFF;

enum class CountForm : uint8_t {
    Short,    // the count in the header word's count field
    Count16,  // a 16-bit count after the header word
    Word32,   // sub-code 5 and a 32-bit count word
};

// The most elements the short form holds in `layout`: 8, 32 or 256.
constexpr uint32_t ShortLimit(int layout) {
    return layout == 1 ? 32u : layout == 2 ? 256u : 8u;
}

// The form of an array of `count` elements (top two bits already cleared);
// `shortSafe` false sends an array the short form would hold to the 16-bit
// form instead.
constexpr CountForm FormOf(uint32_t count, int layout, bool shortSafe = true) {
    if (count <= ShortLimit(layout) && shortSafe) return CountForm::Short;
    if (count <= 0xFFFF) return CountForm::Count16;
    return CountForm::Word32;
}

// Whether a reader of the short form keeps this float as it is: it replaces
// every element but +0 and -0 whose biased exponent is below 8 or above 246,
// or whose magnitude is 12,000,000 or more, by 0.
constexpr bool ShortFormKeepsFloat(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if ((bits & 0x7FFFFFFFu) == 0) return true;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    if (exponent < 8 || exponent > 246) return false;
    return value > -12000000.0f && value < 12000000.0f;
}

// Whether every one of `count` floats survives the short form. Null data
// holds nothing to lose.
inline bool ShortFormKeepsFloats(const float* data, uint32_t count) {
    if (data == nullptr) return true;
    for (uint32_t i = 0; i < count; ++i) {
        if (!ShortFormKeepsFloat(data[i])) return false;
    }
    return true;
}

}  // namespace flent
