// SPDX-License-Identifier: Apache-2.0
// Fixture helpers for the writer and size tests: entries built in code (data
// in seam storage, as the entries own it), a caller stream that keeps what
// is written, records every write and refuses writes from a chosen one on,
// and a one-call write of an entry into such a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "entries/entry.h"
#include "tests/stream_helpers.h"

namespace flent::test {

// Children appended at the tail of `block` (or members of `list`), holding
// the given elements or bytes. Return the new entry; abort the test program
// when no storage can be had.
FLENT_INT* AddInts(FLENT_BLK& block, uint32_t tag, const std::vector<int16_t>& v);
FLENT_LNG* AddLngs(FLENT_BLK& block, uint32_t tag, const std::vector<int32_t>& v);
FLENT_FLT* AddFlts(FLENT_BLK& block, uint32_t tag, const std::vector<float>& v);
FLENT_DBL* AddDbls(FLENT_BLK& block, uint32_t tag, const std::vector<double>& v);
// `count` elements i * step (wrapping) for arrays too long to spell out.
FLENT_INT* AddIntRun(FLENT_BLK& block, uint32_t tag, uint32_t count);
FLENT_STR* AddStr(FLENT_BLK& block, uint32_t tag, std::string_view text);
FLENT_BSTR* AddBlob(FLENT_BLK& block, uint32_t tag, std::string_view bytes);
// A blob that only reserves `length` bytes: no storage.
FLENT_BSTR* AddReservingBlob(FLENT_BLK& block, uint32_t tag, uint32_t length);
FLENT_BLK* AddBlock(FLENT_BLK& block, uint32_t tag);
FLENT_BLK_LST* AddList(FLENT_BLK& block, uint32_t tag);
FLENT_BLK* AddMember(FLENT_BLK_LST& list);

// A caller stream over a growing byte vector: all-or-nothing writes, a
// position that seeks may move beyond the end (the gap reads as zeros once
// written past), and the size of every Write asked for.
class SinkStream final : public FLENT_USTRM {
  public:
    uint32_t Tell() override { return tellFails ? 0xFFFFFFFFu : pos; }
    int Seek(int32_t offset, int origin) override;
    bool Read(void* dst, uint32_t n) override;
    bool Write(const void* src, uint32_t n) override;

    std::vector<uint8_t> bytes;
    uint32_t pos = 0;
    // The first write refused, counted from 1; 0: none. With `failOnce` only
    // that write is refused, else it and every later one.
    uint64_t failAt = 0;
    bool failOnce = false;
    bool tellFails = false;
    int seekStatus = 0;            // returned by every Seek when non-zero
    std::vector<uint32_t> writes;  // the size of every Write asked for, in order
};

struct Written {
    std::vector<uint8_t> bytes;
    std::vector<Diag> diags;
    bool failed = false;
    uint16_t maxSeverity = 0;
    int32_t blobPos = -1;
    std::vector<uint32_t> writes;
};

// Writes `entry` with Write into a fresh SinkStream under (variant, key).
Written WriteEntry(FLENT& entry, uint16_t variant, uint32_t key = 0);

}  // namespace flent::test
