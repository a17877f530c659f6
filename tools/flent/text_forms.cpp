// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/text_forms.h"

#include "tools/common/byte_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace flent::tool {
namespace {

// Turns floats, doubles and byte runs into text, and reads bit patterns and base64 back. The
// public overloads for float and double forward to one template per form, so both widths follow
// the same rules. The forms complement one another: a decimal where it carries the value, the bit
// pattern where it does not, and base64 for bytes that IsCleanText refuses. No state is kept
// between calls.
const char HEX_DIGITS[] = "0123456789ABCDEF";

template <class T>
std::string Shortest(T value) {
    // NaN and infinity are spelled here because to_chars may write a NaN with its sign.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308, so
    // to_chars cannot run out of room and its error code is not looked at.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

template <class U>
std::string Pattern(U bits) {
    std::string s = "0x";
    // Starts at the top digit (shift 28 for 32 bits, 60 for 64) and keeps leading zeros, so the
    // length is fixed: 1.5f gives 0x3FC00000.
    for (int shift = static_cast<int>(sizeof(U) * 8) - 4; shift >= 0; shift -= 4)
        s += HEX_DIGITS[(bits >> shift) & 0xF];
    return s;
}

template <class U>
bool ParsePattern(std::string_view text, U* bits) {
    // Two digits per byte. Demanding the exact length also means the shifts below cannot push a
    // digit out of U. `*bits` stays untouched on failure.
    constexpr size_t digits = sizeof(U) * 2;
    if (text.size() != digits + 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    U v = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        v = static_cast<U>((v << 4) | d);
    }
    *bits = v;
    return true;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A decimal that a JSON reader (which reads it as a double, or as an integer
// it then widens exactly) brings back to exactly `value`.
template <class T>
std::string Decimal(T value) {
    // Negative zero is refused because a JSON reader may take "-0" as the integer 0 and lose the
    // sign.
    if (!std::isfinite(value) || (std::signbit(value) && value == 0)) return {};
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    // Reads back as double even when T is float, as a JSON reader would, then narrows. Rounding
    // twice could miss the original float, so the result is checked rather than assumed.
    double back = 0;
    const auto p = std::from_chars(buf, r.ptr, back);
    if (p.ec != std::errc() || p.ptr != r.ptr) return {};
    const T round = static_cast<T>(back);
    // Compares bits, not values, so the round trip has to be exact.
    if (std::memcmp(&round, &value, sizeof(T)) != 0) return {};
    return std::string(buf, r.ptr);
}

}  // namespace

std::string ShortestDecimal(float value) {
    return Shortest(value);
}
std::string ShortestDecimal(double value) {
    return Shortest(value);
}

std::string ValueText(float value) {
    // A NaN is the one value unequal to itself.
    return value != value ? "nan:" + BitPattern(value) : ShortestDecimal(value);
}
std::string ValueText(double value) {
    return value != value ? "nan:" + BitPattern(value) : ShortestDecimal(value);
}

std::string BitPattern(float value) {
    return Pattern(std::bit_cast<uint32_t>(value));
}
std::string BitPattern(double value) {
    return Pattern(std::bit_cast<uint64_t>(value));
}
bool ParseBitPattern(std::string_view text, uint32_t* bits) {
    return ParsePattern(text, bits);
}
bool ParseBitPattern(std::string_view text, uint64_t* bits) {
    return ParsePattern(text, bits);
}

std::string JsonDecimal(float value) {
    return Decimal(value);
}
std::string JsonDecimal(double value) {
    return Decimal(value);
}

bool IsCleanText(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        uint32_t cp = 0;
        const size_t n = common::Utf8Sequence(bytes.substr(i), &cp);
        // A length of 0 marks a malformed sequence; testing it here also guarantees that `i`
        // advances. Tab and line feed count as control characters, so multi-line text is not
        // clean. Empty input is.
        if (n == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
        i += n;
    }
    return true;
}

std::string ToDisplayUtf8(std::string_view bytes) {
    return common::LosslessUtf8(bytes);
}

std::string Base64Encode(std::string_view bytes) {
    static const char BASE64_ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto b = [&](size_t k) {
        // Goes through unsigned char first; a negative char would otherwise spread its sign over
        // the upper bits and spoil the table index.
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
        // `v` has 24 bits, so the top six need no mask. "Man" is 0x4D616E and becomes "TWFu".
        out += BASE64_ALPHABET[v >> 18];
        out += BASE64_ALPHABET[(v >> 12) & 63];
        out += BASE64_ALPHABET[(v >> 6) & 63];
        out += BASE64_ALPHABET[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One byte fills two characters, the second padded with four zero bits: "M" becomes "TQ==".
    if (rest == 1) {
        const uint32_t v = b(i) << 16;
        out += BASE64_ALPHABET[v >> 18];
        out += BASE64_ALPHABET[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const uint32_t v = b(i) << 16 | b(i + 1) << 8;
        out += BASE64_ALPHABET[v >> 18];
        out += BASE64_ALPHABET[(v >> 12) & 63];
        out += BASE64_ALPHABET[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool Base64Decode(std::string_view text, std::string* bytes) {
    bytes->clear();
    // Empty text passes and yields no bytes.
    if (text.size() % 4 != 0) return false;
    bytes->reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<size_t>(k)];
            // Padding counts only as the third or fourth character of the last group. Anywhere
            // else '=' falls through to Base64Value, which rejects it.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return false;  // a character after padding
            v[k] = Base64Value(c);
            if (v[k] < 0) return false;
        }
        const uint32_t w = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12 |
                           static_cast<uint32_t>(v[2]) << 6 | static_cast<uint32_t>(v[3]);
        // Bits that padding drops must be zero, so every text has one form.
        if (pad == 1 && (w & 0xFF) != 0) return false;
        // "TQ==" leaves the low 16 bits zero and gives "M"; "TR==" would give the same byte but
        // leaves 0x1000 there, so it is refused.
        if (pad == 2 && (w & 0xFFFF) != 0) return false;
        bytes->push_back(static_cast<char>(w >> 16));
        // The cast keeps the low 8 bits. A failure in a later group leaves the bytes decoded so
        // far in `*bytes`, so callers must go by the return value.
        if (pad < 2) bytes->push_back(static_cast<char>(w >> 8));
        if (pad < 1) bytes->push_back(static_cast<char>(w));
    }
    return true;
}

std::string Hex32(uint32_t value) {
    return Pattern(value);
}

}  // namespace flent::tool
