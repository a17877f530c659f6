// SPDX-License-Identifier: Apache-2.0
#include "stream/bounded_read.h"

#include <cstddef>
#include <cstring>

#include "base/alloc.h"

namespace flent {
namespace {

// Size of the probe read once the storage held is full.
constexpr uint32_t PROBE_BYTES = 4096;

// Grows `*data` from `*cap` bytes to at least `need` (doubling, at most
// `limit`, with need <= limit). On failure the old storage stays.
bool Grow(char** data, uint64_t* cap, uint64_t need, uint64_t limit) {
    uint64_t next = *cap > limit / 2 ? limit : *cap * 2;
    if (next < need) next = need;
    if (next > SIZE_MAX) return false;
    void* p = Realloc(*data, static_cast<size_t>(next));
    if (p == nullptr) return false;
    *data = static_cast<char*>(p);
    *cap = next;
    return true;
}

// Storage for a large request: what the stream can still deliver, or one
// threshold's worth when that is not known. Never more than `full`.
uint64_t FirstCapacity(FLENT_IO& io, uint64_t request, uint64_t full) {
    uint64_t remaining = 0;
    if (!io.Remaining(&remaining))
        return BOUNDED_READ_THRESHOLD < full ? BOUNDED_READ_THRESHOLD : full;
    return remaining < request ? full - (request - remaining) : full;
}

struct TextSink {
    char* data;
    uint64_t cap;    // bytes held
    uint64_t limit;  // n + 1: text and terminator
};

// Bytes land in place while the storage held has room for them and a
// terminator after them; otherwise the chunk goes to a scratch buffer and the
// storage grows only by what arrived. A chunk is always one read, so an
// all-or-nothing back-end sees the same reads as with ReadText.
uint64_t ReadChunk(void* state, FLENT_IO& io, uint64_t offset, uint32_t len, bool* abort) {
    auto& sink = *static_cast<TextSink*>(state);
    if (offset + len < sink.cap) return io.ReadBytes(sink.data + offset, len);
    char scratch[TEXT_CHUNK];
    const uint64_t got = io.ReadBytes(scratch, len);
    if (got == 0) return 0;
    const uint64_t need = offset + got + 1;
    if (need > sink.cap && !Grow(&sink.data, &sink.cap, need, sink.limit)) {
        *abort = true;
        return 0;
    }
    std::memcpy(sink.data + offset, scratch, static_cast<size_t>(got));
    return got;
}

}  // namespace

BoundedBytes ReadBytesBounded(FLENT_IO& io, uint64_t n) {
    if (n > SIZE_MAX) return {nullptr, 0, true};
    uint64_t remaining = 0;
    const bool large = n > BOUNDED_READ_THRESHOLD;
    const bool known = large && io.Remaining(&remaining);

    if (!large || (known && remaining >= n)) {
        void* data = Alloc(static_cast<size_t>(n));
        if (data == nullptr) return {nullptr, 0, true};
        const uint64_t got = io.ReadBytes(data, n);
        if (got < n) std::memset(static_cast<char*>(data) + got, 0, static_cast<size_t>(n - got));
        return {data, got, false};
    }

    if (known && io.ReadsAllOrNothing()) {
        // A single read of n bytes cannot be met. The back-end refuses such a
        // read before it touches the destination; it is made only for its
        // effect on the position (a global-memory buffer moves on).
        void* data = Alloc(0);
        if (data == nullptr) return {nullptr, 0, true};
        uint8_t untouched = 0;
        io.ReadBytes(&untouched, n);
        return {data, 0, false};
    }

    // A file (which delivers what it has) or a stream of unknown length: hold
    // what can arrive and grow only after bytes did arrive.
    uint64_t cap = known ? remaining : BOUNDED_READ_THRESHOLD;
    char* data = static_cast<char*>(Alloc(static_cast<size_t>(cap)));
    if (data == nullptr) return {nullptr, 0, true};
    uint64_t filled = 0;
    while (filled < n) {
        if (filled < cap) {
            const uint64_t want = cap - filled;
            const uint64_t got = io.ReadBytes(data + filled, want);
            filled += got;
            if (got < want) break;
            continue;
        }
        char probe[PROBE_BYTES];
        const uint64_t want = n - filled < PROBE_BYTES ? n - filled : PROBE_BYTES;
        const uint64_t got = io.ReadBytes(probe, want);
        if (got == 0) break;
        if (!Grow(&data, &cap, filled + got, n)) {
            Free(data);
            return {nullptr, filled, true};
        }
        std::memcpy(data + filled, probe, static_cast<size_t>(got));
        filled += got;
        if (got < want) break;
    }
    if (filled < cap) std::memset(data + filled, 0, static_cast<size_t>(cap - filled));
    return {data, filled, false};
}

BoundedText ReadTextBounded(FLENT_IO& io, uint32_t n, uint16_t ctx) {
    const uint64_t full = uint64_t{n} + 1;
    const uint64_t cap = n > BOUNDED_READ_THRESHOLD ? FirstCapacity(io, n, full) : full;
    if (cap > SIZE_MAX) return {nullptr, n, true};
    TextSink sink{static_cast<char*>(Alloc(static_cast<size_t>(cap))), cap, full};
    if (sink.data == nullptr) return {nullptr, n, true};

    const TextReadResult r = ReadTextChunks(io, n, ctx, ReadChunk, &sink);
    if (r.aborted) {
        Free(sink.data);
        return {nullptr, r.shortfall, true};
    }
    // Delivered bytes, then zeros through the end of the storage held (the
    // terminator at least: every delivered chunk left room for one).
    std::memset(sink.data + r.delivered, 0, static_cast<size_t>(sink.cap - r.delivered));
    if (r.chunkStart != UINT64_MAX) sink.data[r.chunkStart] = '\0';
    return {sink.data, r.shortfall, false};
}

}  // namespace flent
