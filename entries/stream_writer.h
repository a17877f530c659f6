// SPDX-License-Identifier: Apache-2.0
// Writing a whole entry stream: the file header, then the root block.
#pragma once

#include <cstdint>

#include "../stream/flent_io.h"
#include "entry.h"

namespace flent {

// The size of the pieces a FILE is given a stream in (see WriteStream):
// large, since the system takes a large write in larger runs of pages.
constexpr uint32_t WRITE_PIECE = 1024 * 1024;

// Writes, at the position of `io`, the magic word FLENT_MAGIC plus the
// layout in force (0, 1 or 2: a variant number other than 1 and 2 writes
// layout 0 and says so), the six header words, then `root.Write(io)`. The
// third header word written is `io.key`, the key the floats are scrambled
// with, so that header and data always agree; `headerWords[2]` is not used.
// With a paged buffer bound the stream has no header words, and only the
// magic word precedes the root.
//
// `io` must be bound to a writable back-end and set up with the wanted
// variant and key. A FILE is flushed before WriteStream returns; a flush
// that fails sets `failed` and reports (16, 10, root's tag, 1), so a full
// device shows here and not only at fclose.
//
// A FILE is given the stream in pieces of up to WRITE_PIECE bytes (a payload
// of that size or more in a write of its own), not a call per word; the
// memory back-ends and a caller's stream are given every write of the
// entries as before. A piece the FILE refuses is reported as the first write
// in it would have been, (16, 7, 8, 10 or the array's code, its tag, 1); the
// writes after it go straight to the FILE. The entries whose bytes waited in
// the piece count as written: the blocks they opened get their end markers.
//
// True only when every byte reached the back-end: false when the flag was
// set on entry or is set at the end, and false when any error (severity 16)
// was raised during the write, whatever a later seek did to the flag: a
// refused write before the reserving seek of a blob without storage, a
// string or blob left out of a paged buffer (40), a block nested too deeply
// (43), a failed flush. A count or length cut to its field (44) leaves the
// result true: the stream is whole and holds the cut entry, and the
// diagnostic and maxSeverity 16 tell the caller what was lost.
//
// What a failed write leaves behind is not a prefix of the stream: once an
// entry's write fails no further entry is written, but the attribute words
// of the block being started and the end markers of every enclosing block
// are still written, and a write refused once by a back-end that takes the
// next may leave bytes out in the middle. Nothing is taken back; the caller
// discards the output.
//
// What is written is what reads back, except for what the format has no
// words for: an array of no elements and a list of no members are not
// written (they do not come back), and a blob without storage writes its
// length and leaves its room unwritten (it reads back as that many bytes,
// zeros on a new file or buffer). A block number above 1023 is not written,
// without a diagnostic. See WrittenSize for the number of bytes.
bool WriteStream(FLENT_IO& io, const uint32_t headerWords[6], FLENT_BLK& root);

}  // namespace flent
