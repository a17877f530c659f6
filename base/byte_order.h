// SPDX-License-Identifier: Apache-2.0
// Byte coding of the entry stream, in one place: little-endian loads and
// stores of 16, 32 and 64 bits, and the 3-byte word stored most significant
// byte first. Every function works on a byte pointer with room for the width
// and has no alignment needs; the values are native numbers. Nothing here
// allocates, fails or depends on the host's byte order.
#pragma once

#include <cstdint>

namespace flent {

constexpr uint16_t LoadLE16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

constexpr uint32_t LoadLE32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

constexpr uint64_t LoadLE64(const uint8_t* bytes) {
    return static_cast<uint64_t>(LoadLE32(bytes)) |
           (static_cast<uint64_t>(LoadLE32(bytes + 4)) << 32);
}

// The low 24 bits of the result hold the word; the top byte is 0.
constexpr uint32_t LoadBE24(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 16) | (static_cast<uint32_t>(bytes[1]) << 8) |
           bytes[2];
}

constexpr void StoreLE16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

constexpr void StoreLE32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

constexpr void StoreLE64(uint8_t* bytes, uint64_t value) {
    StoreLE32(bytes, static_cast<uint32_t>(value));
    StoreLE32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

// Stores the low 24 bits of `value`; the top byte is ignored.
constexpr void StoreBE24(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 16);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value);
}

// The unsigned number of `sizeof(U)` bytes stored little-endian at `bytes`,
// for U of 16, 32 or 64 bits.
template <class U>
constexpr U LoadLE(const uint8_t* bytes) {
    static_assert(sizeof(U) == 2 || sizeof(U) == 4 || sizeof(U) == 8);
    if constexpr (sizeof(U) == 2) {
        return LoadLE16(bytes);
    } else if constexpr (sizeof(U) == 4) {
        return LoadLE32(bytes);
    } else {
        return LoadLE64(bytes);
    }
}

// Stores `value` little-endian in `sizeof(U)` bytes, for U of 16, 32 or 64
// bits.
template <class U>
constexpr void StoreLE(uint8_t* bytes, U value) {
    static_assert(sizeof(U) == 2 || sizeof(U) == 4 || sizeof(U) == 8);
    if constexpr (sizeof(U) == 2) {
        StoreLE16(bytes, value);
    } else if constexpr (sizeof(U) == 4) {
        StoreLE32(bytes, value);
    } else {
        StoreLE64(bytes, value);
    }
}

}  // namespace flent
