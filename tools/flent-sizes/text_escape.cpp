// SPDX-License-Identifier: Apache-2.0
#include "tools/flent-sizes/text_escape.h"

#include <cstddef>
#include <cstdio>

namespace flent::tools {

namespace {

// Makes arbitrary bytes showable, either as a quoted ASCII text or as valid UTF-8. QuoteText
// escapes byte by byte, with AppendHex for those that have no shorter form. LosslessUtf8 keeps the
// sequences that Utf8SequenceLength accepts and encodes other bytes from 0x80 up one at a time.
void AppendHex(std::string& out, const char* prefix, unsigned char byte) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%s%02x", prefix, static_cast<unsigned>(byte));
    out += buf;
}

// Length of the valid UTF-8 sequence of two or more bytes starting at `i`, or
// 0 when the bytes there do not form one (overlong forms, surrogates and code
// points above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // Lower second bytes would be overlong: E0 A0 80 is U+0800, the first character that needs
        // three bytes.
        if (b == 0xE0) lo = 0xA0;
        // ED A0 80 would be U+D800, the first surrogate.
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        // F0 90 80 80 is U+10000, the first character that needs four bytes.
        if (b == 0xF0) lo = 0x90;
        // F4 8F BF BF is U+10FFFF, the last code point.
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The caller keeps i below the size, so the subtraction cannot wrap.
    if (s.size() - i < n) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    }
    return n;
}

}  // namespace

std::string QuoteText(std::string_view bytes) {
    std::string out = "\"";
    for (const char ch : bytes) {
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
                    AppendHex(out, "\\x", c);
                }
        }
    }
    out += '"';
    return out;
}

std::string LosslessUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // ASCII must be taken here: Utf8SequenceLength returns 0 for it, and the fallback below
        // would turn it into two bytes.
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(bytes, i);
        if (n != 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // U+0080 to U+00FF in two bytes.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            // Only one byte is passed over, so the next is judged afresh: in E2 82 41 the first
            // two bytes become C3 A2 and C2 82, and 41 stays.
            ++i;
        }
    }
    return out;
}

}  // namespace flent::tools
