// SPDX-License-Identifier: Apache-2.0
// Header words of the three layouts, in one place: the magic word, the wire
// types and sub-codes, and how (type, count, tag) are packed into a word and the word
// into bytes.
//   layout 0: 16 bits little-endian, type 15-13, count 12-10, tag 9-0;
//   layout 1: 24 bits most significant byte first, type 23-19, count 18-14,
//             tag 13-0;
//   layout 2: 32 bits little-endian, type 31-24, count 23-16, tag 15-0.
// Attribute words and end markers have the width of a header word. Every
// variant number other than 1 and 2 means layout 0. Nothing here allocates or
// reports; the stream context's codec and every fixture builder use it.
#pragma once

#include <cstdint>

#include "../base/byte_order.h"

namespace flent {

// The first word of a stream: FLENT_MAGIC plus the layout variant, stored
// little-endian.
constexpr uint32_t FLENT_MAGIC = 0x12EF54DC;

// Wire types.
enum : uint16_t {
    WT_EXT = 0,
    WT_ATTR = 1,
    WT_INT_SHORT = 2,
    WT_INT_U16 = 3,
    WT_FLT_SHORT = 4,
    WT_FLT_U16 = 5,
    WT_LNG_SHORT = 6,
    WT_LNG_U16 = 7,
};

// Sub-codes of wire type 0.
enum : uint16_t {
    SC_END = 0,
    SC_BLOCK = 1,
    SC_STR16 = 2,
    SC_STR32 = 3,
    SC_LIST_BLOCK = 4,
    SC_ARRAY32 = 5,
    SC_BLOB16 = 6,
    SC_BLOB32 = 7,
};

// Where the fields of a header word sit in one layout.
struct HeaderLayout {
    int width;  // bytes of a word in the stream
    int typeShift;
    uint32_t typeMask;
    int countShift;
    uint32_t countMask;
    uint32_t tagMask;
};

// 0, 1 or 2: the layout of a layout variant.
constexpr int LayoutOf(uint16_t variant) {
    return variant == 1 ? 1 : variant == 2 ? 2 : 0;
}

// The field positions of `layout` (any number but 1 and 2 means 0).
constexpr HeaderLayout HeaderLayoutOf(int layout) {
    switch (layout) {
        case 1:
            return {3, 19, 0x1F, 14, 0x1F, 0x3FFF};
        case 2:
            return {4, 24, 0xFF, 16, 0xFF, 0xFFFF};
        default:
            return {2, 13, 0x7, 10, 0x7, 0x3FF};
    }
}

constexpr int HeaderWordWidth(int layout) {
    return HeaderLayoutOf(layout).width;
}

constexpr uint16_t HeaderWordType(int layout, uint32_t word) {
    const HeaderLayout l = HeaderLayoutOf(layout);
    return static_cast<uint16_t>((word >> l.typeShift) & l.typeMask);
}

constexpr uint16_t HeaderWordCount(int layout, uint32_t word) {
    const HeaderLayout l = HeaderLayoutOf(layout);
    return static_cast<uint16_t>((word >> l.countShift) & l.countMask);
}

constexpr uint16_t HeaderWordTag(int layout, uint32_t word) {
    return static_cast<uint16_t>(word & HeaderLayoutOf(layout).tagMask);
}

// Whether every field fits its width in `layout`.
constexpr bool HeaderFieldsFit(int layout, uint32_t type, uint32_t count, uint32_t tag) {
    const HeaderLayout l = HeaderLayoutOf(layout);
    return type <= l.typeMask && count <= l.countMask && tag <= l.tagMask;
}

// The word for (type, count, tag) in `layout`, each field cut to its width.
constexpr uint32_t ComposeHeaderWord(int layout, uint32_t type, uint32_t count, uint32_t tag) {
    const HeaderLayout l = HeaderLayoutOf(layout);
    return ((type & l.typeMask) << l.typeShift) | ((count & l.countMask) << l.countShift) |
           (tag & l.tagMask);
}

// An attribute word: the 16-bit attribute (0x2000 + length for a name,
// 0x2400 + number, 0x2800 + slot * 256 + value for a user byte) in the low
// bits. In layout 0 its own top bits are wire type 1; layouts 1 and 2 add the
// wire type above it.
constexpr uint32_t ComposeAttributeWord(int layout, uint16_t attribute) {
    const HeaderLayout l = HeaderLayoutOf(layout);
    return l.width == 2 ? attribute : (uint32_t{WT_ATTR} << l.typeShift) + attribute;
}

// The attributes: a user byte in slot 0 to 7, a block number and a name's
// length (0 to 1023 each; larger arguments spill into other fields).
constexpr uint16_t UserByteAttribute(uint32_t slot, uint8_t value) {
    return static_cast<uint16_t>(0x2800u + slot * 256u + value);
}
constexpr uint16_t BlockNumberAttribute(uint32_t number) {
    return static_cast<uint16_t>(0x2400u + number);
}
constexpr uint16_t BlockNameAttribute(uint32_t length) {
    return static_cast<uint16_t>(0x2000u + length);
}

// The 16-bit attribute of an attribute word.
constexpr uint16_t AttributeOf(uint32_t word) {
    return static_cast<uint16_t>(word);
}

// What an attribute holds: a user byte (0x2800 to 0x2FFF), a block number
// (0x2400 to 0x27FF) or a name's length (0x2000 to 0x23FF); any other
// attribute means nothing.
enum class AttributeKind { UserByte, BlockNumber, BlockName, Other };

constexpr AttributeKind AttributeKindOf(uint16_t attribute) {
    if ((attribute >> 11) == 0x05) return AttributeKind::UserByte;
    if ((attribute >> 10) == 0x09) return AttributeKind::BlockNumber;
    if ((attribute >> 10) == 0x08) return AttributeKind::BlockName;
    return AttributeKind::Other;
}

// A user byte's slot (0 to 7) and value.
constexpr uint32_t UserByteSlot(uint16_t attribute) {
    return (attribute >> 8) & 7u;
}
constexpr uint8_t UserByteValue(uint16_t attribute) {
    return static_cast<uint8_t>(attribute);
}

// A block number's or a name length's value: the low 10 bits.
constexpr uint16_t AttributeField(uint16_t attribute) {
    return attribute & 0x3FF;
}

// Stores `word` as `layout` does at `bytes` (room for 4) and returns the width.
constexpr int StoreHeaderWord(int layout, uint32_t word, uint8_t* bytes) {
    const int width = HeaderWordWidth(layout);
    if (width == 3) {
        StoreBE24(bytes, word);
    } else if (width == 4) {
        StoreLE32(bytes, word);
    } else {
        StoreLE16(bytes, static_cast<uint16_t>(word));
    }
    return width;
}

// The word of `layout` stored at `bytes` (HeaderWordWidth(layout) bytes).
constexpr uint32_t LoadHeaderWord(int layout, const uint8_t* bytes) {
    const int width = HeaderWordWidth(layout);
    return width == 3 ? LoadBE24(bytes) : width == 4 ? LoadLE32(bytes) : LoadLE16(bytes);
}

}  // namespace flent
