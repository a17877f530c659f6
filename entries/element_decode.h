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

namespace flent {

// The stream is little-endian and elements are held as native numbers: a
// no-op on little-endian hosts, a byte swap elsewhere.
template <class U>
constexpr U FromLittle(U v) {
    if constexpr (std::endian::native == std::endian::little) {
        return v;
    } else {
        U out = 0;
        for (size_t i = 0; i < sizeof(U); ++i) {
            out = static_cast<U>((out << 8) | ((v >> (8 * i)) & 0xFF));
        }
        return out;
    }
}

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
Word<T> LoadWord(const T* p) {
    Word<T> w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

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
            mask = static_cast<Word<T>>(key);
            if constexpr (sizeof(T) == 8) mask |= static_cast<Word<T>>(key) << 32;
        }
        for (uint32_t i = 0; i < count; ++i) {
            StoreWord(data + i, static_cast<Word<T>>(FromLittle(LoadWord(data + i)) ^ mask));
        }
    }
}

}  // namespace flent
