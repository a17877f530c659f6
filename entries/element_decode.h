// SPDX-License-Identifier: Apache-2.0
// Turning array data as stored into native numbers: the stream is
// little-endian, and every 32-bit word of float and double data is stored
// XORed with the array key. Shared by the element readers and the block
// reader's arrays with a 32-bit count word.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../base/byte_order.h"

namespace flent {

// Same-sized unsigned word of each element type.
template <class T>
struct WordOf;
template <>
struct WordOf<int16_t> {
    using type = uint16_t;
};
template <>
struct WordOf<int32_t> {
    using type = uint32_t;
};
template <>
struct WordOf<float> {
    using type = uint32_t;
};
template <>
struct WordOf<double> {
    using type = uint64_t;
};

template <class T>
using Word = typename WordOf<T>::type;

template <class T>
void StoreWord(T* p, Word<T> w) {
    std::memcpy(p, &w, sizeof w);
}

// Turns `count` elements as stored (little-endian, key applied) into native
// numbers. `key` is XORed into every 32-bit word of a floating-point element.
template <class T>
inline void Decode(T* data, uint32_t count, uint32_t key) {
    constexpr bool keyed = std::is_floating_point_v<T>;
    if constexpr (!keyed && std::endian::native == std::endian::little) {
        return;  // integers are already in place
    } else {
        Word<T> mask = 0;
        if constexpr (keyed) {
            // The key in every 32-bit word of the element.
            mask = static_cast<Word<T>>(sizeof(T) == 8 ? uint64_t{key} * 0x100000001u : key);
        }
        for (uint32_t i = 0; i < count; ++i) {
            const auto* stored = reinterpret_cast<const uint8_t*>(data + i);
            StoreWord(data + i, static_cast<Word<T>>(LoadLE<Word<T>>(stored) ^ mask));
        }
    }
}

}  // namespace flent
