// SPDX-License-Identifier: Apache-2.0
// Fixture helpers for the entry and bounded-read tests: a caller stream that
// serves a fixed number of bytes without storing them and records the reads
// it was asked for, and the byte it serves at each position.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/backends.h"

namespace flent::test {

// The byte a ServedStream (and the fixtures built to match it) holds at `pos`.
uint8_t PatternByte(uint64_t pos);

// A caller stream of `size` bytes: `prefix` first, then PatternByte(pos).
// Reads deliver all bytes or none, as the interface requires; the stream does
// not tell its length, so the context cannot know what is left.
class ServedStream final : public FLENT_USTRM {
  public:
    ServedStream(std::vector<uint8_t> prefix, uint64_t size);

    uint32_t Tell() override { return static_cast<uint32_t>(pos); }
    int Seek(int32_t offset, int origin) override;
    bool Read(void* dst, uint32_t n) override;
    bool Write(const void*, uint32_t) override { return false; }

    std::vector<uint8_t> prefix;
    uint64_t size;
    uint64_t pos = 0;
    std::vector<uint32_t> reads;  // the size of every Read asked for, in order
};

}  // namespace flent::test
