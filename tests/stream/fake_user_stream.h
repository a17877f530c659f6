// SPDX-License-Identifier: Apache-2.0
// A caller stream over a byte vector for tests: all-or-nothing reads and
// writes, a Tell result that can be forced, a budget of writes after which
// every write fails, and counters of what the context called.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "stream/backends.h"

namespace flent::test {

class FakeUserStream final : public FLENT_USTRM {
  public:
    std::vector<uint8_t> bytes;
    uint32_t pos = 0;
    bool forceTell = false;
    uint32_t tellResult = 0;
    int seekStatus = 0;   // returned by every Seek when non-zero
    int writesLeft = -1;  // writes that still succeed; -1 = no limit
    int reservedCalls = 0;
    int tellCalls = 0, seekCalls = 0, readCalls = 0, writeCalls = 0;
    int32_t lastSeekOffset = 0;
    int lastSeekOrigin = -1;

    void Reserved() override { ++reservedCalls; }
    uint32_t Tell() override {
        ++tellCalls;
        return forceTell ? tellResult : pos;
    }
    int Seek(int32_t offset, int origin) override {
        ++seekCalls;
        lastSeekOffset = offset;
        lastSeekOrigin = origin;
        if (seekStatus != 0) return seekStatus;
        const uint32_t u = static_cast<uint32_t>(offset);
        switch (origin) {
            case 0:
                pos = u;
                return 0;
            case 1:
                pos += u;
                return 0;
            case 2:
                pos = static_cast<uint32_t>(bytes.size()) + u;
                return 0;
            default:
                return 1;
        }
    }
    bool Read(void* dst, uint32_t n) override {
        ++readCalls;
        if (pos > bytes.size() || n > bytes.size() - pos) return false;
        if (n != 0) std::memcpy(dst, bytes.data() + pos, n);
        pos += n;
        return true;
    }
    bool Write(const void* src, uint32_t n) override {
        ++writeCalls;
        if (writesLeft == 0) return false;
        if (writesLeft > 0) --writesLeft;
        if (bytes.size() < uint64_t{pos} + n) bytes.resize(uint64_t{pos} + n);
        if (n != 0) std::memcpy(bytes.data() + pos, src, n);
        pos += n;
        return true;
    }
};

}  // namespace flent::test
