// SPDX-License-Identifier: Apache-2.0
// The memory back-ends a stream context can be bound to besides a stdio file:
// a flat read-only buffer, a paged buffer, a growable global-memory buffer and
// a stream object of the caller's. Reads and writes deliver all bytes or none
// (a paged write that fails part way keeps what it wrote); seeks return 0 or a
// non-zero status. Positions and counts are unsigned 32-bit. No operation
// raises a diagnostic: the stream context decides what to report.
#pragma once

#include <cstdint>

#include "../platform/platform.h"

namespace flent {

constexpr uint32_t HBUF_STEP = 3072;

// Flat read-only buffer. `data` is owned and freed by Release; a context bound
// to a flat buffer owns the record itself too.
struct FLENT_MBUF {
    uint32_t pos;
    uint32_t size;
    uint8_t* data;

    bool Read(void* dst, uint32_t n);
    int Seek(uint32_t offset, int origin);
    uint32_t Tell() const { return pos; }
    void Release();
};

// Paged buffer: equal pages, zero-filled, allocated in index order.
struct FLENT_PGBUF {
    uint16_t pageSize;
    uint32_t pos;
    uint32_t allocated;
    uint8_t** pages;
    uint32_t pageSlots;

    bool Read(void* dst, uint32_t n);
    bool Write(const void* src, uint32_t n);
    int Seek(uint32_t offset, int origin);
    uint32_t Tell() const { return pos; }
    bool AddPage();
};

// Growable buffer in one zero-filled block that grows in HBUF_STEP steps.
struct FLENT_HBUF {
    platform::BlockHandle handle;
    uint32_t pos;
    uint32_t capacity;
    uint8_t* base;

    bool Read(void* dst, uint32_t n);
    bool Write(const void* src, uint32_t n);
    int Seek(uint32_t offset, int origin);
    uint32_t Tell() const { return pos; }
};

// A stream object of the caller's. Slot 0 is never called by the library.
class FLENT_USTRM {
  public:
    virtual void Reserved() {}
    virtual uint32_t Tell() = 0;
    virtual int Seek(int32_t offset, int origin) = 0;
    virtual bool Read(void* dst, uint32_t n) = 0;
    virtual bool Write(const void* src, uint32_t n) = 0;

  protected:
    ~FLENT_USTRM() = default;  // the library never destroys a caller stream
};

// Set-up helpers: the library itself has no operation that creates a
// back-end, so these are the ways to make one. All storage comes from the
// allocation seam; each returns null (or false) when it cannot be had.

// A flat buffer holding a copy of `size` bytes; free it with FreeFlatBuf
// unless a context owns it.
FLENT_MBUF* NewFlatBuf(const void* bytes, uint32_t size);
void FreeFlatBuf(FLENT_MBUF* buf);

// A paged buffer with `pageSize` >= 1 and a zeroed table of `slots` entries
// (0 makes every write fail). ReleasePagedBuf frees pages and table.
bool InitPagedBuf(FLENT_PGBUF* buf, uint16_t pageSize, uint32_t slots);
void ReleasePagedBuf(FLENT_PGBUF* buf);

// A global-memory buffer with a zero-filled block of `capacity` bytes.
bool InitGlobalBuf(FLENT_HBUF* buf, uint32_t capacity);
void ReleaseGlobalBuf(FLENT_HBUF* buf);

}  // namespace flent
