// SPDX-License-Identifier: Apache-2.0
// Where a root block keeps its sizes table and sizes-table data, and what the
// answer about them is. Shared by the four-export library and the C
// interface, so that both give the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../entries/entry.h"

namespace flent::sizes {

constexpr uint32_t TAG_SIZES_DATA = 979;   // root block: the data, a string
constexpr uint32_t TAG_SIZES_BLOCK = 989;  // root block: the block holding the table
constexpr uint32_t TAG_SIZES_TEXT = 971;   // that block: the table's text
constexpr uint32_t TAG_SIZES_KIND = 793;   // that block: the table's kind, one 32-bit value

constexpr int32_t TABLE_NOT_FOUND = -2;
constexpr int32_t DATA_NOT_FOUND = 0;

// What was found: the answer and the text to keep, which ends before the
// entry's first zero byte (`text` is null when there is none).
struct SizesFound {
    int32_t answer;
    const char* text;
    size_t length;
};

// The first `n` bytes at `s` up to the first zero byte.
inline size_t TextUpToZero(const char* s, size_t n) {
    if (s == nullptr) return 0;
    const void* zero = std::memchr(s, 0, n);
    return zero == nullptr ? n : static_cast<size_t>(static_cast<const char*>(zero) - s);
}

// The table: -2 without a 989 block; else the kind of its 793 entry when that
// holds exactly one value (-2 otherwise), except that kind 1 is answered with
// the length of the 971 text. The text counts also when the kind does not.
inline SizesFound LookUpSizesTable(const FLENT_BLK& root) {
    SizesFound found{TABLE_NOT_FOUND, nullptr, 0};
    const FLENT* entry = root.Find(TAG_SIZES_BLOCK, KIND_BLK);
    if (entry == nullptr) return found;
    const auto& block = static_cast<const FLENT_BLK&>(*entry);
    if (const FLENT* text = block.Find(TAG_SIZES_TEXT, KIND_STR)) {
        const auto& str = static_cast<const FLENT_STR&>(*text);
        found.text = str.data;
        found.length = TextUpToZero(str.data, str.length);
    }
    int32_t kindValue = TABLE_NOT_FOUND;
    if (const FLENT* kind = block.Find(TAG_SIZES_KIND, KIND_LNG)) {
        const auto& lng = static_cast<const FLENT_LNG&>(*kind);
        if (lng.count == 1 && lng.data != nullptr) kindValue = lng.data[0];
    }
    // A kept text is shorter than 2^28 bytes, as every string the reader makes.
    found.answer = kindValue == 1 ? static_cast<int32_t>(found.length) : kindValue;
    return found;
}

// The data: 0 without a 979 string; else its stored length, even when the
// text to keep stops at an earlier zero byte.
inline SizesFound LookUpSizesData(const FLENT_BLK& root) {
    SizesFound found{DATA_NOT_FOUND, nullptr, 0};
    const FLENT* entry = root.Find(TAG_SIZES_DATA, KIND_STR);
    if (entry == nullptr) return found;
    const auto& str = static_cast<const FLENT_STR&>(*entry);
    found.answer = static_cast<int32_t>(str.length);
    found.text = str.data;
    found.length = TextUpToZero(str.data, str.length);
    return found;
}

}  // namespace flent::sizes
