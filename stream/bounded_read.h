// SPDX-License-Identifier: Apache-2.0
// Reads whose storage is sized by what the stream can still deliver.
//
// A small stream may claim a huge length (a 40-byte file announcing a
// 256 MiB string). These reads never hold more storage than the bound
// back-end can still deliver when it can tell how much is left, and grow
// storage only as bytes arrive when it cannot. Where the remaining length is
// known, what the caller observes (bytes delivered, position, diagnostics,
// failure flag) is what a plain read into storage of the full size gives.
// Where it is not (a caller stream), the bytes are asked for in steps, so an
// all-or-nothing stream that ends early may deliver the steps before the end
// instead of nothing; the read is short either way.
//
// Requests of at most BOUNDED_READ_THRESHOLD bytes allocate their full size at
// once. Every allocation goes through the seam; a failed first allocation is
// reported before anything is read.
#pragma once

#include <cstdint>

#include "flent_io.h"

namespace flent {

// Requests above this many bytes consult the stream's remaining length.
constexpr uint64_t BOUNDED_READ_THRESHOLD = 64 * 1024;

struct BoundedBytes {
    void* data;          // seam storage (free with Free), null when noMemory
    uint64_t delivered;  // bytes that arrived (== n on success)
    bool noMemory;  // storage could not be had; nothing was read when the first allocation failed
};

// Reads n bytes into fresh storage, holding no more than the stream can still deliver.
// For all-or-nothing back-ends whose remaining length is shorter than n, the read fails as a
// single read of n bytes would (nothing delivered, same position effect).
// On success `data` holds n bytes; after a short read it holds the `delivered`
// bytes and zeros after them, and no more than that is promised. Neither tests
// nor changes the failure flag and reports nothing.
BoundedBytes ReadBytesBounded(FLENT_IO& io, uint64_t n);

struct BoundedText {
    char* data;          // seam storage (free with Free), null when noMemory
    uint32_t shortfall;  // bytes of n that did not arrive
    bool noMemory;       // storage could not be had: nothing was read when the
                         // first allocation failed; when a later growth failed
                         // the bytes read so far are lost and nothing was reported
};

// The text read of FLENT_IO::ReadText (TEXT_CHUNK pieces, diagnostics 13 and
// 14, failure flag, a zero byte at the start of a full chunk that came short)
// into fresh storage: the n - shortfall delivered bytes followed by zeros
// through at least the terminator. Call it only while the failure flag is
// clear.
BoundedText ReadTextBounded(FLENT_IO& io, uint32_t n, uint16_t ctx);

}  // namespace flent
