// SPDX-License-Identifier: Apache-2.0
#include "entries/stream_writer.h"

#include <cstdio>

#include "base/alloc.h"
#include "stream/diag_codes.h"

namespace flent {
namespace {

// Whether the errors raised since `errorsBefore` (with the records after
// `lastBefore`) all are cuts: a count or length cut to its field leaves a
// whole stream. A dropped record could be anything, so it counts as a loss.
bool OnlyCutsSince(const FLENT_IO& io, const FLENT_ERR* lastBefore, uint32_t errorsBefore) {
    uint32_t errors = 0;
    const FLENT_ERR* e = lastBefore != nullptr ? lastBefore->next : io.errFirst;
    for (; e != nullptr; e = e->next) {
        if (e->severity < SEV_ERROR) continue;
        if (e->code != DIAG_ENTRY_CUT) return false;
        ++errors;
    }
    return io.errorCount - errorsBefore == errors;
}

}  // namespace

bool WriteStream(FLENT_IO& io, const uint32_t headerWords[6], FLENT_BLK& root) {
    // Judged by the errors this write raises, not by the flag alone: the seek
    // of a blob that only reserves room clears a flag set just before it, and
    // a string left out of a paged buffer never sets it.
    const bool failedBefore = io.failed;
    const FLENT_ERR* const lastBefore = io.errLast;
    const uint32_t errorsBefore = io.errorCount;
    // A FILE gets the stream in pieces of WRITE_PIECE bytes rather than a
    // call per word; without the storage for one, word by word as before. The
    // other back-ends see every write: the memory ones copy each at once, and
    // a caller's stream is told every write the entries make.
    uint8_t* piece = nullptr;
    if (io.file != nullptr && !io.WritingThroughBuffer()) {
        piece = static_cast<uint8_t*>(AllocBulk(WRITE_PIECE));
        if (piece != nullptr) io.BeginWriteBuffer(piece, WRITE_PIECE);
    }
    io.WriteU32(FLENT_MAGIC + static_cast<uint32_t>(io.Layout()), 0);
    if (io.pageBuf == nullptr) {
        for (int i = 0; i < 6; ++i)
            io.WriteU32(i == 2 ? io.key : headerWords[i], 0);
    }
    root.Write(io);
    if (piece != nullptr) {
        io.EndWriteBuffer();
        FreeBulk(piece, WRITE_PIECE);
    }
    // A buffered FILE shows a full device only when its buffer goes out.
    if (io.file != nullptr && std::fflush(io.file) != 0) {
        io.Fail(DIAG_WRITE_DATA, root.tag, 1);
    }
    return !failedBefore && !io.failed && OnlyCutsSince(io, lastBefore, errorsBefore);
}

}  // namespace flent
