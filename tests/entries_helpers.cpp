// SPDX-License-Identifier: Apache-2.0
#include "tests/entries_helpers.h"

#include <utility>

namespace flent::test {

uint8_t PatternByte(uint64_t pos) {
    // The product alone repeats every 256 positions; the shifted term changes every 2048, so
    // position 0 gives 7 but position 2048 gives 6.
    return static_cast<uint8_t>((pos * 131 + 7) ^ (pos >> 11));
}

ServedStream::ServedStream(std::vector<uint8_t> p, uint64_t n) : prefix(std::move(p)), size(n) {}

int ServedStream::Seek(int32_t offset, int origin) {
    int64_t base = 0;
    if (origin == 1) base = static_cast<int64_t>(pos);
    if (origin == 2) base = static_cast<int64_t>(size);
    const int64_t next = base + offset;
    // A refused seek leaves pos unchanged; a target beyond size is accepted, and Read then fails
    // there.
    if (origin < 0 || origin > 2 || next < 0) return 1;
    pos = static_cast<uint64_t>(next);
    return 0;
}

bool ServedStream::Read(void* dst, uint32_t n) {
    reads.push_back(n);
    // Checking pos first keeps size - pos from wrapping; a refused read is still recorded but
    // moves nothing.
    if (pos > size || n > size - pos) return false;
    auto* out = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < n; ++i, ++pos) {
        out[i] = pos < prefix.size() ? prefix[pos] : PatternByte(pos);
    }
    return true;
}

}  // namespace flent::test
