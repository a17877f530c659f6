// SPDX-License-Identifier: Apache-2.0
// How the flent command spells numbers and bytes: floating-point values in
// their shortest round-trip decimal or as a bit pattern, byte runs escaped for
// a terminal, as JSON text or as base64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/common/byte_text.h"

namespace flent::tool {

// Shortest decimal that reads back as exactly this value ("1.5", "-0",
// "1e+38"); "inf", "-inf" and "nan" for the values without one.
std::string ShortestDecimal(float value);
std::string ShortestDecimal(double value);

// For text output: the shortest decimal, and a NaN with its bit pattern
// ("nan:0x7FC00001"), which no decimal carries.
std::string ValueText(float value);
std::string ValueText(double value);

// The bit pattern as 0x and 8 or 16 upper-case hex digits.
std::string BitPattern(float value);
std::string BitPattern(double value);
// Reads a pattern written by BitPattern (exactly 8 or 16 hex digits after
// 0x or 0X); false for anything else.
bool ParseBitPattern(std::string_view text, uint32_t* bits);
bool ParseBitPattern(std::string_view text, uint64_t* bits);

// The JSON number for `value` when a decimal carries it exactly through a
// JSON reader (finite, not -0); empty otherwise, and the caller writes the
// bit pattern instead.
std::string JsonDecimal(float value);
std::string JsonDecimal(double value);

// For a terminal and grep (tools/common/byte_text.h): printable ASCII stays,
// `"` and `\` get a backslash, tab, line feed and carriage return are \t \n
// \r, every other byte is \xHH.
using common::EscapeBytes;

// Valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF)
// without control characters (U+0000-U+001F, U+007F-U+009F).
bool IsCleanText(std::string_view bytes);

// Valid UTF-8 stays; every byte outside a valid sequence becomes U+00HH, so
// the result is always valid UTF-8 (for texts that are shown, not kept).
std::string ToDisplayUtf8(std::string_view bytes);

// Standard base64 with padding.
std::string Base64Encode(std::string_view bytes);
// Strict: the standard alphabet, padding to a multiple of 4, no spaces.
bool Base64Decode(std::string_view text, std::string* bytes);

// 0x and 8 upper-case hex digits.
std::string Hex32(uint32_t value);

}  // namespace flent::tool
