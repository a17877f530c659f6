// SPDX-License-Identifier: Apache-2.0
// The look-ups of the sizes-table exports: which entries of a read root
// block answer them and what they answer. Shared by the exports and by the
// checks that compare a query read with a full read.
#pragma once

#include <cstdint>

#include "entries/entry.h"
#include "interface/cached_text.h"

namespace flent::sizes {

constexpr uint32_t TAG_SIZES_DATA = 979;   // root block: the data, a string
constexpr uint32_t TAG_SIZES_BLOCK = 989;  // root block: the block holding the table
constexpr uint32_t TAG_SIZES_TEXT = 971;   // that block: the table's text
constexpr uint32_t TAG_SIZES_KIND = 793;   // that block: the table's kind, one 32-bit value

constexpr int32_t TABLE_NOT_FOUND = -2;
constexpr int32_t DATA_NOT_FOUND = 0;

// The table look-up: keeps the 971 text in `table` (up to its first zero
// byte) and answers the text's length for kind 1, the kind otherwise, or -2.
template <class String>
int32_t LookUpTable(const FLENT_BLK& root, String& table) noexcept {
    const FLENT* found = root.Find(TAG_SIZES_BLOCK, KIND_BLK);
    if (found == nullptr) return TABLE_NOT_FOUND;
    const auto& block = static_cast<const FLENT_BLK&>(*found);

    bool kept = true;
    if (const FLENT* text = block.Find(TAG_SIZES_TEXT, KIND_STR)) {
        const auto& str = static_cast<const FLENT_STR&>(*text);
        kept = AssignText(table, str.data, str.length);
    }
    int32_t kindValue = TABLE_NOT_FOUND;
    if (const FLENT* kind = block.Find(TAG_SIZES_KIND, KIND_LNG)) {
        const auto& lng = static_cast<const FLENT_LNG&>(*kind);
        if (lng.count == 1 && lng.data != nullptr) kindValue = lng.data[0];
    }
    if (!kept) return TABLE_NOT_FOUND;
    // Kind 1 is answered with the text's length; a kept string is shorter
    // than 2^28 bytes, as every string the reader makes.
    return kindValue == 1 ? static_cast<int32_t>(table.size()) : kindValue;
}

// The data look-up: keeps the 979 text in `data` (up to its first zero byte)
// and answers its stored length, or 0.
template <class String>
int32_t LookUpData(const FLENT_BLK& root, String& data) noexcept {
    const FLENT* found = root.Find(TAG_SIZES_DATA, KIND_STR);
    if (found == nullptr) return DATA_NOT_FOUND;
    const auto& str = static_cast<const FLENT_STR&>(*found);
    if (!AssignText(data, str.data, str.length)) return DATA_NOT_FOUND;
    // The stored length, even when the kept text stopped at an earlier zero.
    return static_cast<int32_t>(str.length);
}

}  // namespace flent::sizes
