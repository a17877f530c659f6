// SPDX-License-Identifier: Apache-2.0
// Element readers: the payloads of array and string entries.
//
// Every reader is a no-operation while the failure flag is set. Otherwise it
// releases what the entry held, reads exactly its payload and reports through
// the context: no storage (31 to 38, with the count or length), data cut short
// (15 to 25, with 2), a 32-bit length of 2^28 or more (41). After a short read
// integer arrays keep the bytes that arrived and zeros after them, float and
// double arrays hold zeros only, and a string keeps the bytes that arrived
// with `length` counting them.
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "base/alloc.h"
#include "entries/element_decode.h"
#include "entries/entry.h"
#include "stream/bounded_read.h"
#include "stream/diag_codes.h"

namespace flent {
namespace {

// The row of one array reader.
struct ArrayCodes {
    uint16_t noStorage;  // (16, code, tag, count)
    uint16_t shortRead;  // (16, code, tag, 2)
};

// Fills `a` with its `count` elements. The entry holds no storage on entry.
// Returns false when nothing more should be done with the elements (no
// storage was had, or the count is 0).
template <class T>
bool ReadElements(ArrayEntry<T>& a, FLENT_IO& io, ArrayCodes codes) {
    if (a.count == 0) return false;
    const uint64_t bytes = uint64_t{a.count} * sizeof(T);
    constexpr bool keyed = std::is_floating_point_v<T>;
    void* storage = nullptr;
    // Not cleared: the read overwrites it, and a short read clears the rest.
    if (bytes <= SIZE_MAX) storage = MakePayload(io, a, static_cast<size_t>(bytes), alignof(T));
    if (storage == nullptr) {
        io.Fail(codes.noStorage, a.tag, a.count);
        a.count = 0;
        return false;
    }
    a.data = static_cast<T*>(storage);
    const uint64_t got = io.ReadPayload(storage, bytes);
    if (got < bytes) {
        io.Fail(codes.shortRead, a.tag, 2);
        // Floats and doubles keep nothing of a short read; integers keep what
        // arrived. The back-end may have scribbled past what it delivered.
        const uint64_t keep = keyed ? 0 : got;
        std::memset(static_cast<char*>(storage) + keep, 0, static_cast<size_t>(bytes - keep));
    }
    // The key is removed only from data that arrived whole; zeros stay zeros.
    Decode(a.data, a.count, io.failed ? 0 : io.key);
    return true;
}

// Common opening of the counted readers: the 16-bit element count.
template <class T>
bool ReadCount(ArrayEntry<T>& a, FLENT_IO& io) {
    const uint16_t count = io.ReadU16(static_cast<uint16_t>(a.tag));
    if (io.failed) return false;
    a.count = count;
    return true;
}

// Short-form float check: an element other than +0 or -0 whose biased
// exponent is below 8 or above 246 (denormals, tiny values, 2^120 and more,
// infinities and NaNs) or whose magnitude is 12,000,000 or more becomes +0.
void CheckShortFloats(FLENT_FLT& a, FLENT_IO& io) {
    for (uint32_t i = 0; i < a.count; ++i) {
        const uint32_t w = std::bit_cast<uint32_t>(a.data[i]);
        if ((w & 0x7FFFFFFFu) == 0) continue;
        const uint32_t e = (w >> 23) & 0xFF;
        uint16_t code = 0;
        if (e < 8 || e > 246) {
            code = DIAG_FLT_EXPONENT;
        } else if (!(a.data[i] > -12000000.0f && a.data[i] < 12000000.0f)) {
            code = DIAG_FLT_MAGNITUDE;
        }
        if (code == 0) continue;
        io.AddError(SEV_WARNING, code, a.tag, i);
        a.data[i] = std::bit_cast<float>(uint32_t{0});
    }
}

// No storage for a string: the entry stays empty and the stream stops.
void NoTextStorage(FLENT_STR& s, FLENT_IO& io, uint16_t code, uint32_t length) {
    io.Fail(code, s.tag, length);
    s.length = 0;
}

// A text shorter than one chunk is read in one step: one read of the whole
// text, reported as the remainder of the chunked read (code 14) when it comes
// short; the bytes that did not arrive and the terminator read as zero.
void ReadShortTextInto(FLENT_STR& s, FLENT_IO& io, uint32_t length, uint16_t noStorage) {
    auto* text = static_cast<char*>(MakePayload(io, s, size_t{length} + 1, 1));
    if (text == nullptr) {
        NoTextStorage(s, io, noStorage, length);
        return;
    }
    const uint64_t got = io.ReadPayload(text, length);
    if (got < length) {
        io.Fail(DIAG_TEXT_REST_SHORT, s.tag, 2);
        std::memset(text + got, 0, static_cast<size_t>(length - got));
    }
    text[length] = '\0';
    s.data = text;
    s.length = static_cast<uint32_t>(got);
    // Nothing arrived: a string of length 0 holds no storage.
    if (got == 0) s.ReleaseData();
}

// Reads `length` bytes of text into `s`, which holds nothing yet.
void ReadTextInto(FLENT_STR& s, FLENT_IO& io, uint32_t length, uint16_t noStorage) {
    if (length < TEXT_CHUNK) {
        ReadShortTextInto(s, io, length, noStorage);
        return;
    }
    const BoundedText text = ReadTextBounded(io, length, static_cast<uint16_t>(s.tag));
    if (text.noMemory) {
        NoTextStorage(s, io, noStorage, length);
        return;
    }
    s.length = length - text.shortfall;
    if (s.length == 0) {
        // Nothing arrived: a string of length 0 holds no storage.
        Free(text.data);
        return;
    }
    s.data = text.data;
}

}  // namespace

// ---------------------------------------------------------------- short forms

void FLENT_INT::Read(FLENT_IO& io) {
    if (io.failed) return;
    ReleaseData();
    ReadElements(*this, io, {DIAG_NOMEM_INT, DIAG_INT_DATA_SHORT});
}

void FLENT_LNG::Read(FLENT_IO& io) {
    if (io.failed) return;
    ReleaseData();
    ReadElements(*this, io, {DIAG_NOMEM_LNG, DIAG_LNG_DATA_SHORT});
}

void FLENT_FLT::Read(FLENT_IO& io) {
    if (io.failed) return;
    ReleaseData();
    // The check runs after a short read too: the zeros it left pass.
    if (ReadElements(*this, io, {DIAG_NOMEM_FLT, DIAG_FLT_DATA_SHORT})) CheckShortFloats(*this, io);
}

void FLENT_DBL::Read(FLENT_IO& io) {
    if (io.failed) return;
    ReleaseData();
    ReadElements(*this, io, {DIAG_NOMEM_FLT, DIAG_FLT_DATA_SHORT});
}

// ---------------------------------------------------------------- 16-bit counts

void FLENT_INT::ReadCounted(FLENT_IO& io) {
    if (io.failed) return;
    ReleaseData();
    count = 0;
    if (ReadCount(*this, io))
        ReadElements(*this, io, {DIAG_NOMEM_INT_COUNTED, DIAG_INT16_COUNTED_SHORT});
}

void FLENT_LNG::ReadCounted(FLENT_IO& io) {
    if (io.failed) return;
    ReleaseData();
    count = 0;
    if (ReadCount(*this, io))
        ReadElements(*this, io, {DIAG_NOMEM_LNG_COUNTED, DIAG_LNG_COUNTED_SHORT});
}

void FLENT_FLT::ReadCounted(FLENT_IO& io) {
    if (io.failed) return;
    ReleaseData();
    count = 0;
    if (ReadCount(*this, io))
        ReadElements(*this, io, {DIAG_NOMEM_FLT_COUNTED, DIAG_FLT_COUNTED_SHORT});
}

// ---------------------------------------------------------------- strings

void FLENT_STR::Read(FLENT_IO& io) {
    if (io.failed) return;
    ReleaseData();
    length = io.ReadU16(static_cast<uint16_t>(tag));
    if (length == 0) return;
    ReadTextInto(*this, io, length, DIAG_NOMEM_STR16);
}

void FLENT_STR::ReadLarge(FLENT_IO& io) {
    if (io.failed) return;
    ReleaseData();
    length = 0;
    const uint32_t n = io.ReadU32(static_cast<uint16_t>(tag));
    if ((n & 0xF0000000u) != 0) {
        // Refused before anything of the payload is consumed.
        io.Fail(DIAG_TOO_LARGE, tag, n >> 20);
        return;
    }
    if (n == 0) return;
    ReadTextInto(*this, io, n, DIAG_NOMEM_STR32);
}

}  // namespace flent
