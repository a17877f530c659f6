// SPDX-License-Identifier: Apache-2.0
#include "tools/common/byte_text.h"

namespace flent::common {

// Turns arbitrary bytes into printable text in two independent ways. EscapeBytes works byte by
// byte and yields pure ASCII with backslash escapes. LosslessUtf8 walks the input with
// Utf8Sequence, copying what that accepts and re-encoding a byte it rejects as a character of its
// own.
std::string EscapeBytes(std::string_view bytes, HexDigits digits) {
    const char* const hex = digits == HexDigits::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 8);
    for (const char ch : bytes) {
        // Unsigned, because a negative char would give a wrong index into hex below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += ch;
                } else {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                }
        }
    }
    return out;
}

// Reads s[0] unchecked, so s must not be empty. On a return of 0 codePoint is left untouched.
size_t Utf8Sequence(std::string_view s, uint32_t* codePoint) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) {
        *codePoint = c;
        return 1;
    }
    size_t n;
    uint32_t cp;
    uint32_t min;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // min catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *codePoint = cp;
    return n;
}

std::string LosslessUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        uint32_t cp = 0;
        const size_t n = Utf8Sequence(bytes.substr(i), &cp);
        if (n != 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        // U+0080 to U+00FF, in two bytes.
        const auto c = static_cast<unsigned char>(bytes[i++]);
        // Only bytes from 0x80 up get here, as ASCII is accepted above. 0xE9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace flent::common
