// SPDX-License-Identifier: Apache-2.0
#include "stream/backends.h"

#include <cstring>

#include "base/alloc.h"

namespace flent {
namespace {

// Positions move modulo 2^32; origin 2 counts the offset back from the end.
bool NewPosition(uint32_t pos, uint32_t end, uint32_t offset, int origin, uint32_t* out) {
    switch (origin) {
        case 0:
            *out = offset;
            return true;
        case 1:
            *out = pos + offset;
            // The sum wraps, so a caller moves backwards by passing a large offset: 0xFFFFFFFF
            // steps back one byte.
            return true;
        case 2:
            *out = end - offset;
            return true;
        default:
            // `*out` stays untouched here, so a Seek that passes its own position keeps it on a
            // bad origin.
            return false;
    }
}

// Whether n bytes from pos stay within end, without wrap-around.
bool Fits(uint32_t pos, uint32_t n, uint32_t end) {
    // Comparing n with the space left avoids the sum pos + n. With pos 8, end 16 and n 0xFFFFFFFC,
    // that sum would wrap to 4 and seem to fit.
    return pos <= end && n <= end - pos;
}

}  // namespace

// ---------------------------------------------------------------- flat

bool FLENT_MBUF::Read(void* dst, uint32_t n) {
    // An empty read succeeds even when the position lies past the end or there is no data.
    if (n == 0) return true;
    if (!Fits(pos, n, size) || data == nullptr) return false;
    std::memcpy(dst, data + pos, n);
    pos += n;
    return true;
}

// The target is not checked against `size`. A position past the end is accepted, and the next
// non-empty Read refuses it.
int FLENT_MBUF::Seek(uint32_t offset, int origin) {
    return NewPosition(pos, size, offset, origin, &pos) ? 0 : 1;
}

void FLENT_MBUF::Release() {
    Free(data);
    data = nullptr;
    pos = 0;
    size = 0;
}

FLENT_MBUF* NewFlatBuf(const void* bytes, uint32_t size) {
    auto* buf = static_cast<FLENT_MBUF*>(Alloc(sizeof(FLENT_MBUF)));
    if (buf == nullptr) return nullptr;
    buf->pos = 0;
    buf->size = size;
    buf->data = static_cast<uint8_t*>(Alloc(size));
    if (buf->data == nullptr) {
        Free(buf);
        return nullptr;
    }
    // With size 0, `bytes` is never read.
    if (size != 0) std::memcpy(buf->data, bytes, size);
    return buf;
}

void FreeFlatBuf(FLENT_MBUF* buf) {
    if (buf == nullptr) return;
    buf->Release();
    Free(buf);
}

// ---------------------------------------------------------------- paged

bool FLENT_PGBUF::Read(void* dst, uint32_t n) {
    // As in the flat buffer, an empty read succeeds at any position.
    if (n == 0) return true;
    if (!Fits(pos, n, allocated) || pageSize == 0) return false;
    auto* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
        // Each round copies up to the end of one page, since neighbouring pages are separate
        // allocations.
        const uint32_t offset = pos % pageSize;
        uint32_t take = pageSize - offset;
        if (take > n) take = n;
        std::memcpy(out, pages[pos / pageSize] + offset, take);
        pos += take;
        out += take;
        n -= take;
    }
    return true;
}

bool FLENT_PGBUF::AddPage() {
    if (pageSize == 0) return false;
    // Rounds up to the first slot without a page: with 512-byte pages and 1024 bytes allocated,
    // (1024 + 511) / 512 = 2.
    const uint32_t index = static_cast<uint32_t>((uint64_t{allocated} + pageSize - 1) / pageSize);
    // The table doubles when its last slot is about to be used, so 4 slots become 8 as page 3 is
    // added. The upper bound keeps the doubled count within 32 bits. A table of 0 slots never
    // grows.
    if (pageSlots != 0 && index >= pageSlots - 1 && pageSlots <= 0x7FFFFFFFu) {
        const uint64_t bytes = uint64_t{2} * pageSlots * sizeof(uint8_t*);
        auto** table = bytes <= SIZE_MAX ? static_cast<uint8_t**>(Alloc(bytes)) : nullptr;
        if (table != nullptr) {  // without a new table, go on with the old one
            for (uint32_t i = 0; i < pageSlots; ++i)
                table[i] = pages[i];
            for (uint32_t i = pageSlots; i < 2 * pageSlots; ++i)
                table[i] = nullptr;
            Free(pages);
            pages = table;
            pageSlots *= 2;
        }
    }
    // Reached when every slot has a page and the table did not grow, or when there is no table.
    if (uint64_t{allocated} >= uint64_t{pageSize} * pageSlots) return false;
    if (uint64_t{allocated} + pageSize > 0xFFFFFFFFu) return false;  // positions are 32-bit
    auto* page = static_cast<uint8_t*>(AllocZeroed(pageSize));
    if (page == nullptr) return false;
    pages[index] = page;
    allocated += pageSize;
    return true;
}

bool FLENT_PGBUF::Write(const void* src, uint32_t n) {
    if (n == 0) return true;
    if (pageSize == 0) return false;
    // Add pages in order up to the one that holds pos.
    while (pos / pageSize >= pageSlots || pages[pos / pageSize] == nullptr) {
        // A seek past the end is made good here: the skipped pages are added zero-filled. On
        // failure the pages already added remain and `pos` has not moved.
        if (!AddPage()) return false;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    // The comparison is strict, so a write ending exactly on a page boundary adds no further page.
    // With 512-byte pages and pos 500, 600 bytes go as 12, 512 and, after the loop, 76.
    while (n > pageSize - pos % pageSize) {
        const uint32_t offset = pos % pageSize;
        const uint32_t take = pageSize - offset;
        std::memcpy(pages[pos / pageSize] + offset, in, take);
        pos += take;
        in += take;
        n -= take;
        // The next round or the final copy needs a page at `pos`, so it must be added before going
        // on.
        if (pos >= allocated && !AddPage()) return false;
    }
    std::memcpy(pages[pos / pageSize] + pos % pageSize, in, n);
    pos += n;
    return true;
}

int FLENT_PGBUF::Seek(uint32_t offset, int origin) {
    return NewPosition(pos, allocated, offset, origin, &pos) ? 0 : 1;
}

bool InitPagedBuf(FLENT_PGBUF* buf, uint16_t pageSize, uint32_t slots) {
    // All fields are set before the first check, so ReleasePagedBuf can also be called after a
    // failure.
    buf->pageSize = pageSize;
    buf->pos = 0;
    buf->allocated = 0;
    buf->pageSlots = 0;
    buf->pages = nullptr;
    if (pageSize == 0) return false;
    if (slots == 0) return true;
    if (uint64_t{slots} * sizeof(uint8_t*) > SIZE_MAX) return false;
    buf->pages = static_cast<uint8_t**>(AllocZeroed(size_t{slots} * sizeof(uint8_t*)));
    if (buf->pages == nullptr) return false;
    buf->pageSlots = slots;
    return true;
}

void ReleasePagedBuf(FLENT_PGBUF* buf) {
    if (buf->pages != nullptr) {
        // Walks the whole table, not just the used part. Unused slots hold null, because the table
        // starts zeroed and AddPage clears the new half.
        for (uint32_t i = 0; i < buf->pageSlots; ++i)
            Free(buf->pages[i]);
        Free(buf->pages);
    }
    buf->pages = nullptr;
    buf->pageSlots = 0;
    buf->allocated = 0;
    buf->pos = 0;
}

// ---------------------------------------------------------------- global memory

bool FLENT_HBUF::Write(const void* src, uint32_t n) {
    if (handle == nullptr) return false;
    if (!Fits(pos, n, capacity)) {
        // Whole steps of HBUF_STEP until pos + n fits, counted in 64 bits.
        const uint64_t need = uint64_t{pos} + n;
        // Rounds the shortfall up: with capacity 3072, pos 3000 and n 100, need is 3100, 28 bytes
        // are lacking, and one step gives 6144.
        const uint64_t steps = (need - capacity + HBUF_STEP - 1) / HBUF_STEP;
        const uint64_t grown = capacity + steps * HBUF_STEP;
        // The capacity is the size last asked for, also when the block cannot
        // be had; seeks after a failed growth clamp to it.
        if (grown <= 0xFFFFFFFFu) capacity = static_cast<uint32_t>(grown);
        platform::BlockHandle h =
            grown <= 0xFFFFFFFFu ? platform::BlockReAlloc(handle, capacity) : nullptr;
        if (h == nullptr) {
            // The block is given up for good: every later read and write fails.
            platform::BlockFree(handle);
            handle = nullptr;
            base = nullptr;
            return false;
        }
        handle = h;
        // The base pointer must be fetched again after a reallocation, as the old one belongs to
        // the previous block.
        base = platform::BlockLock(handle);
    }
    if (base == nullptr) return false;
    if (n != 0) std::memcpy(base + pos, src, n);
    pos += n;
    return true;
}

bool FLENT_HBUF::Read(void* dst, uint32_t n) {
    // Without a block even an empty read fails, and the position stays put.
    if (base == nullptr || handle == nullptr) return false;
    if (Fits(pos, n, capacity)) {
        if (n != 0) std::memcpy(dst, base + pos, n);
        pos += n;
        return true;
    }
    pos += n;  // a failed read still moves the position
    return false;
}

int FLENT_HBUF::Seek(uint32_t offset, int origin) {
    uint32_t p = 0;
    if (!NewPosition(pos, capacity, offset, origin, &p)) return 1;
    // This also catches offsets that wrapped: with capacity 3072, origin 2 and offset 3073 give
    // 0xFFFFFFFF, so the position becomes 3072 and the status 2.
    if (p > capacity) {
        pos = capacity;
        return 2;
    }
    pos = p;
    return 0;
}

bool InitGlobalBuf(FLENT_HBUF* buf, uint32_t capacity) {
    buf->pos = 0;
    buf->capacity = 0;
    buf->base = nullptr;
    buf->handle = platform::BlockAlloc(capacity);
    if (buf->handle == nullptr) return false;
    // Set only once the block exists, so a failed set-up leaves a capacity of 0.
    buf->capacity = capacity;
    buf->base = platform::BlockLock(buf->handle);
    return true;
}

void ReleaseGlobalBuf(FLENT_HBUF* buf) {
    platform::BlockFree(buf->handle);
    buf->handle = nullptr;
    buf->base = nullptr;
    buf->capacity = 0;
    buf->pos = 0;
}

}  // namespace flent
