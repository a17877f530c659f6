// SPDX-License-Identifier: Apache-2.0
#include "tools/make-examples/examples.h"

#include <string_view>

#include "base/byte_order.h"
#include "stream/header_codec.h"

namespace flent::tools {

namespace {

// Tags the sizes-table library looks for.
constexpr uint32_t TAG_SIZES_DATA = 979;   // string in the root block
constexpr uint32_t TAG_SIZES_BLOCK = 989;  // block in the root block
constexpr uint32_t TAG_SIZES_TEXT = 971;   // string in the 989 block
constexpr uint32_t TAG_SIZES_KIND = 793;   // one 32-bit integer in the 989 block

constexpr uint32_t TAG_ROOT = 1;

// Appends the items of one stream in the given layout variant.
class StreamBytes {
  public:
    StreamBytes(uint16_t variant, uint32_t key) : variant_(variant) {
        // Room from the start: GCC 12 at -O2 otherwise warns, wrongly, that
        // the first insert into the empty vector overflows it.
        bytes_.reserve(128);
        U32(FLENT_MAGIC + variant);
        // Six header words; only the third, the array key, means anything.
        const uint32_t words[6] = {0, 0, key, 0, 0, 0};
        for (const uint32_t w : words)
            U32(w);
    }

    void U16(uint32_t v) {
        uint8_t b[2];
        StoreLE16(b, static_cast<uint16_t>(v));
        bytes_.insert(bytes_.end(), b, b + 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        StoreLE32(b, v);
        bytes_.insert(bytes_.end(), b, b + 4);
    }

    // A header word: 16 bits little-endian (3/3/10-bit fields), 24 bits most
    // significant byte first (5/5/14) or 32 bits little-endian (8/8/16).
    void Word(uint32_t type, uint32_t count, uint32_t tag) {
        const int layout = LayoutOf(variant_);
        uint8_t b[4];
        const int width = StoreHeaderWord(layout, ComposeHeaderWord(layout, type, count, tag), b);
        bytes_.insert(bytes_.end(), b, b + width);
    }

    void OpenBlock(uint32_t tag) { Word(WT_EXT, SC_BLOCK, tag); }
    // The all-zero word that closes a block.
    void End() { Word(0, 0, 0); }

    // A string with a 16-bit length and no terminator.
    void Str16(uint32_t tag, std::string_view text) {
        Word(WT_EXT, SC_STR16, tag);
        U16(static_cast<uint32_t>(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }

    // A 32-bit integer array in the short form.
    void LngShort(uint32_t tag, const std::vector<int32_t>& values) {
        Word(WT_LNG_SHORT, static_cast<uint32_t>(values.size() - 1), tag);
        for (const int32_t v : values)
            U32(static_cast<uint32_t>(v));
    }

    std::vector<uint8_t> Take() { return std::move(bytes_); }

  private:
    uint16_t variant_;
    std::vector<uint8_t> bytes_;
};

// A table of kind 1: the library answers with the length of the text.
Example Kind1() {
    StreamBytes s(0, 0);
    s.OpenBlock(TAG_ROOT);
    s.OpenBlock(TAG_SIZES_BLOCK);
    s.Str16(TAG_SIZES_TEXT, "rows=3 cols=4");
    s.LngShort(TAG_SIZES_KIND, {1});
    s.End();
    s.End();
    return {"kind1.flent", s.Take()};
}

// A table of kind 7 with its text, and sizes-table data before the block.
Example Kind7() {
    StreamBytes s(0, 0);
    s.OpenBlock(TAG_ROOT);
    s.Str16(TAG_SIZES_DATA, "cell=8x16");
    s.OpenBlock(TAG_SIZES_BLOCK);
    s.LngShort(TAG_SIZES_KIND, {7});
    s.Str16(TAG_SIZES_TEXT, "grid 7x2");
    s.End();
    s.End();
    return {"kind7.flent", s.Take()};
}

// Sizes-table data alone. Its stored length counts the bytes after the zero
// byte too, while the delivered copy ends at it.
Example DataOnly() {
    StreamBytes s(0, 0);
    s.OpenBlock(TAG_ROOT);
    s.Str16(TAG_SIZES_DATA, std::string_view("size\tA4\0margins", 15));
    s.End();
    return {"data-only.flent", s.Take()};
}

// Layout variant 1: 3-byte header words stored most significant byte first.
Example Variant1() {
    StreamBytes s(1, 0x5EED1234);
    s.OpenBlock(TAG_ROOT);
    s.OpenBlock(TAG_SIZES_BLOCK);
    s.Str16(TAG_SIZES_TEXT, "variant 1 table");
    s.LngShort(TAG_SIZES_KIND, {1});
    s.End();
    s.Str16(TAG_SIZES_DATA, "three-byte words");
    s.End();
    return {"variant1.flent", s.Take()};
}

// Layout variant 2: 4-byte header words; a table of kind 3.
Example Variant2() {
    StreamBytes s(2, 0);
    s.OpenBlock(TAG_ROOT);
    s.OpenBlock(TAG_SIZES_BLOCK);
    s.LngShort(TAG_SIZES_KIND, {3});
    s.Str16(TAG_SIZES_TEXT, "kind three");
    s.End();
    s.End();
    return {"variant2.flent", s.Take()};
}

// Cut short in the middle of the text: what was read before still counts,
// and the text keeps the bytes that arrived.
Example Truncated() {
    StreamBytes s(0, 0);
    s.OpenBlock(TAG_ROOT);
    s.Str16(TAG_SIZES_DATA, "full data");
    s.OpenBlock(TAG_SIZES_BLOCK);
    s.LngShort(TAG_SIZES_KIND, {1});
    s.Str16(TAG_SIZES_TEXT, "rows=3 cols=4");
    s.End();
    s.End();
    std::vector<uint8_t> bytes = s.Take();
    // Drop the two end markers and the last 7 bytes of the text.
    bytes.resize(bytes.size() - 2 * 2 - 7);
    return {"truncated.flent", bytes};
}

}  // namespace

std::vector<Example> BuildExamples() {
    return {Kind1(), Kind7(), DataOnly(), Variant1(), Variant2(), Truncated()};
}

}  // namespace flent::tools
