// SPDX-License-Identifier: Apache-2.0
// The streaming reader's steps that do not depend on the consumer: the
// payloads it passes over, the count word of an array with a 32-bit count
// word, the deferred blob and block-number inference.
#include "entries/stream_reader.h"

#include <bit>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_order.h"
#include "stream/bounded_read.h"

namespace flent {
namespace stream_detail {

// Moves forward by n bytes (n < 2^31). A move of 0 leaves the flag as it is.
static void MoveForward(FLENT_IO& io, uint16_t ctx, uint32_t n) {
    io.Seek(ctx, static_cast<int32_t>(n), 1);
}

void PassOver16(FLENT_IO& io, uint16_t wholeTag) {
    if (io.failed) return;
    MoveForward(io, wholeTag, io.ReadU16(wholeTag));
}

void PassOver32(FLENT_IO& io, uint16_t wholeTag) {
    if (io.failed) return;
    const uint32_t length = io.ReadU32(wholeTag);
    if ((length & 0xF0000000u) != 0) {
        // The length as a signed number, shifted with its sign, cut to 16 bits.
        const int32_t h = static_cast<int32_t>(length) >> 20;
        io.Fail(DIAG_TOO_LARGE, wholeTag, static_cast<uint16_t>(h));
        return;
    }
    MoveForward(io, wholeTag, length);
}

// The payload length is worked out in 64 bits and refused from 2^26 bytes on.
// For every length below 2^30 that is exactly the test of bits 26 to 29; a
// larger one (bit 30 or 31 set, or a double count under tag 288 of 2^29 or
// more) would otherwise wrap or turn into a backward move, and is refused too.
void PassOverArray32(FLENT_IO& io, uint16_t wholeTag) {
    if (io.failed) return;
    const uint32_t v = io.ReadU32(wholeTag);
    const uint64_t c = v & 0x3FFFFFFFu;
    uint64_t length = (v & 0x80000000u) != 0 ? c * 4 : c * 2;
    if (wholeTag == TAG_DOUBLES && (v >> 30) == 0) length = c * 8;
    if (length >= (uint64_t{1} << 26)) {
        io.Fail(DIAG_TOO_LARGE, wholeTag, static_cast<uint32_t>(length >> 20));
        return;
    }
    MoveForward(io, wholeTag, static_cast<uint32_t>(length));
}

// The first blob with tag 580 in the stream is not loaded: its position is
// kept for the holder of the context and its payload passed over.
bool DeferBlob(FLENT_IO& io, uint16_t wholeTag, uint16_t subCode) {
    if (io.blobPos >= 0 || wholeTag != TAG_DEFERRED_BLOB) return false;
    io.blobPos = static_cast<int32_t>(io.Tell(0));
    io.blobForm = subCode == SC_BLOB32 ? 1 : 0;
    if (io.failed) return true;
    if (subCode == SC_BLOB32) {
        PassOver32(io, wholeTag);
    } else {
        PassOver16(io, wholeTag);
    }
    return true;
}

bool ReadArray32Header(FLENT_IO& io, ChildHeader& h) {
    uint8_t b[4] = {0, 0, 0, 0};
    uint32_t v = 0;
    const uint64_t got = io.ReadBytes(b, 4);
    if (got == 4) {
        v = LoadLE32(b);
    } else {
        // Go on with a count word of 0: an empty double array is still made.
        io.failed = true;
        if (got > 0) io.AddError(SEV_ERROR, DIAG_READ_U32_SHORT, h.wholeTag, 2);
    }
    const uint32_t c = v & 0x3FFFFFFFu;
    if ((c & 0x3C000000u) != 0) {
        io.Fail(DIAG_TOO_LARGE, h.wholeTag, c >> 20);
        return false;
    }
    h.count = c;
    switch (v >> 30) {
        case 2:
            h.kind = KIND_FLT;
            return true;
        case 3:
            h.kind = KIND_LNG;
            return true;
        case 1:
            h.kind = KIND_INT;
            return true;
        default:
            break;
    }
    if (h.wholeTag == TAG_DOUBLES) {
        h.kind = KIND_DBL;
        h.entryTag = TAG_DOUBLES_ENTRY;
    } else if (c % 4 == 0) {
        h.kind = KIND_DBL;
        h.count = c / 4;
    } else {
        h.kind = KIND_INT;
    }
    return true;
}

uint16_t InferredNumber(const InferenceFacts& f) {
    if (!f.flt94 || !f.lng98 || !f.str95) return 0;
    const uint32_t length = f.strLength;
    if (length < 1024 || length > 16383) return 0;
    if (f.lngCount != length || f.fltCount != 2 * length) return 0;
    return static_cast<uint16_t>(length);
}

}  // namespace stream_detail

namespace {

// Pieces of a pass-over: a text chunk, so that a back-end that delivers all
// or nothing comes short at the very byte a read into storage would.
constexpr uint32_t DISCARD_PIECE = TEXT_CHUNK;

uint64_t DiscardChunk(void* state, FLENT_IO& io, uint64_t, uint32_t len, bool*) {
    auto* scratch = static_cast<uint8_t*>(state);
    uint64_t delivered = 0;
    while (len > 0) {
        const uint32_t piece = len < DISCARD_PIECE ? len : DISCARD_PIECE;
        const uint64_t got = io.ReadBytes(scratch, piece);
        delivered += got;
        if (got < piece) break;
        len -= piece;
    }
    return delivered;
}

// Reads and drops n bytes; how many arrived. Stops at the first piece that
// comes short.
uint64_t Discard(FLENT_IO& io, uint64_t n) {
    // Bytes the read-ahead (or a flat buffer's view) holds are stepped over.
    if (io.TakeAhead(n) != nullptr) return n;
    uint8_t scratch[DISCARD_PIECE];
    uint64_t delivered = 0;
    while (n > 0) {
        const uint32_t piece = n < DISCARD_PIECE ? static_cast<uint32_t>(n) : DISCARD_PIECE;
        const uint64_t got = io.ReadBytes(scratch, piece);
        delivered += got;
        if (got < piece) break;
        n -= piece;
    }
    return delivered;
}

// Short-form floats: every element as the reader would check it, the key
// removed, in index order; only for data that arrived whole.
void CheckShortFloatWords(FLENT_IO& io, const uint8_t* stored, uint32_t count, uint16_t tag) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = LoadLE32(stored + 4 * i) ^ io.key;
        if ((w & 0x7FFFFFFFu) == 0) continue;
        const uint32_t e = (w >> 23) & 0xFF;
        const float f = std::bit_cast<float>(w);
        uint16_t code = 0;
        if (e < 8 || e > 246) {
            code = DIAG_FLT_EXPONENT;
        } else if (!(f > -12000000.0f && f < 12000000.0f)) {
            code = DIAG_FLT_MAGNITUDE;
        }
        if (code != 0) io.AddError(SEV_WARNING, code, tag, i);
    }
}

uint32_t ElementSize(FLENT_KIND kind) {
    switch (kind) {
        case KIND_INT:
            return 2;
        case KIND_DBL:
            return 8;
        default:
            return 4;
    }
}

// The array forms other than ARRAY32, as the element readers read them.
uint32_t PassOverArray(FLENT_IO& io, const ChildHeader& h, uint16_t tag) {
    uint32_t count = h.count;
    uint16_t shortRead = 0;
    if (h.form == LeafForm::COUNTED) {
        count = io.ReadU16(tag);
        if (io.failed || count == 0) return 0;
        shortRead = h.kind == KIND_INT   ? DIAG_INT16_COUNTED_SHORT
                    : h.kind == KIND_LNG ? DIAG_LNG_COUNTED_SHORT
                                         : DIAG_FLT_COUNTED_SHORT;
    } else {
        shortRead = h.kind == KIND_INT   ? DIAG_INT_DATA_SHORT
                    : h.kind == KIND_LNG ? DIAG_LNG_DATA_SHORT
                                         : DIAG_FLT_DATA_SHORT;
    }
    const uint64_t bytes = uint64_t{count} * ElementSize(h.kind);
    if (h.form == LeafForm::SHORT && h.kind == KIND_FLT) {
        // At most 256 elements: checked once all of them are here, in place
        // when the read-ahead holds them.
        if (const uint8_t* at = io.TakeAhead(bytes)) {
            CheckShortFloatWords(io, at, count, tag);
            return count;
        }
        uint8_t stored[256 * 4];
        const uint64_t got = io.ReadBytes(stored, bytes);
        if (got < bytes) {
            io.Fail(shortRead, tag, 2);
            return count;
        }
        CheckShortFloatWords(io, stored, count, tag);
        return count;
    }
    if (Discard(io, bytes) < bytes) io.Fail(shortRead, tag, 2);
    return count;
}

}  // namespace

uint32_t PassOverText(FLENT_IO& io, uint32_t length, uint16_t contextTag) {
    uint8_t scratch[DISCARD_PIECE];
    return ReadTextChunks(io, length, contextTag, DiscardChunk, scratch).shortfall;
}

uint32_t PassOverLeaf(FLENT_IO& io, const ChildHeader& h, uint16_t blockTag) {
    if (io.failed) return 0;
    const uint16_t tag = static_cast<uint16_t>(h.entryTag & 0x3FF);
    switch (h.form) {
        case LeafForm::SHORT:
        case LeafForm::COUNTED:
            return PassOverArray(io, h, tag);
        case LeafForm::TEXT16:
        case LeafForm::TEXT32: {
            uint32_t length = 0;
            if (h.form == LeafForm::TEXT16) {
                length = io.ReadU16(tag);
            } else {
                length = io.ReadU32(tag);
                if ((length & 0xF0000000u) != 0) {
                    io.Fail(DIAG_TOO_LARGE, tag, length >> 20);
                    return 0;
                }
            }
            if (io.failed || length == 0) return 0;
            if (length < TEXT_CHUNK) {
                // One read of the whole text, reported as the remainder.
                const uint64_t got = Discard(io, length);
                if (got < length) io.Fail(DIAG_TEXT_REST_SHORT, tag, 2);
                return static_cast<uint32_t>(got);
            }
            return length - PassOverText(io, length, tag);
        }
        case LeafForm::ARRAY32: {
            const uint64_t bytes = uint64_t{h.count} * ElementSize(h.kind);
            if (Discard(io, bytes) < bytes) {
                const uint16_t code = h.kind == KIND_INT   ? DIAG_INT_DATA_SHORT
                                      : h.kind == KIND_LNG ? DIAG_LNG_DATA_SHORT
                                                           : DIAG_FLT_DATA_SHORT;
                // As ReadArray32Data: with the block's tag.
                io.Fail(code, blockTag, 2);
                return 0;
            }
            return h.count;
        }
    }
    return 0;
}

void* ReadArray32Data(FLENT_IO& io, uint32_t count, uint32_t elementSize, uint16_t noMemory,
                      uint16_t shortRead, uint16_t blockTag, bool* ok) {
    *ok = false;
    const uint64_t bytes = uint64_t{count} * elementSize;
    if (bytes == 0) {
        *ok = true;
        return nullptr;
    }
    const BoundedBytes got = ReadBytesBounded(io, bytes);
    if (got.noMemory || got.delivered < bytes) {
        Free(got.data);
        if (got.noMemory) {
            io.Fail(noMemory, blockTag, 0xFFFF);
        } else {
            io.Fail(shortRead, blockTag, 2);
        }
        return nullptr;
    }
    *ok = true;
    return got.data;
}

}  // namespace flent
