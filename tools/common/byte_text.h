// SPDX-License-Identifier: Apache-2.0
// How the command-line tools show bytes they cannot trust to be text: escaped
// for a terminal, and as UTF-8 that carries every byte (for JSON strings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace flent::common {

enum class HexDigits { Upper, Lower };

// For a terminal and grep: printable ASCII stays, `"` and `\` get a
// backslash, tab, line feed and carriage return are \t \n \r, every other
// byte is \xHH (in the case `digits` asks for).
std::string EscapeBytes(std::string_view bytes, HexDigits digits = HexDigits::Upper);

// The length of the valid UTF-8 sequence at the start of `s` (not empty),
// with its code point in `codePoint`; 0 when the bytes there form none
// (overlong forms, surrogates and values above U+10FFFF included).
size_t Utf8Sequence(std::string_view s, uint32_t* codePoint);

// Valid UTF-8 for any bytes: valid sequences stay as they are, and every byte
// outside one stands for the character U+00HH (the byte read as Latin-1).
std::string LosslessUtf8(std::string_view bytes);

}  // namespace flent::common
