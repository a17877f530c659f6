// SPDX-License-Identifier: Apache-2.0
// Writing a whole entry stream: the file header, then the root block.
#pragma once

#include <cstdint>

#include "entry.h"
#include "../stream/flent_io.h"

namespace flent {

// Writes, at the position of `io`, the magic word FLENT_MAGIC plus the
// layout in force (0, 1 or 2: a variant number other than 1 and 2 writes
// layout 0 and says so), the six header words, then `root.Write(io)`. The
// third header word written is `io.key`, the key the floats are scrambled
// with, so that header and data always agree; `headerWords[2]` is not used.
// With a paged buffer bound the stream has no header words, and only the
// magic word precedes the root.
//
// `io` must be bound to a writable back-end and set up with the wanted
// variant and key. Returns !io.failed. A true result does not mean that the
// whole tree was written: a string left out of a paged buffer (40), a count
// or length cut (44) and a write that failed before a blob's reserving seek
// cleared the flag all leave io.maxSeverity at 16 and their diagnostics in
// the list.
bool WriteStream(FLENT_IO& io, const uint32_t headerWords[6], FLENT_BLK& root);

}  // namespace flent
