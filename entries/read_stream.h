// SPDX-License-Identifier: Apache-2.0
// Reading a stream from its first byte, the one way in for every reader of
// whole streams: the magic word (whose low half names the layout variant),
// the six header words, the root's opening word and the root's content, in
// root or nested mode, with the deferred blob or without.
#pragma once

#include <cstdint>

#include "block_reader.h"
#include "entry.h"

namespace flent {

// How ReadStream reads.
struct ReadStreamOptions {
    // READ_ROOT or READ_NESTED: the mode the root's content is read in.
    int mode = READ_ROOT;
    // Whether the first blob with tag 580 may be deferred (root mode only);
    // false loads every blob.
    bool deferBlob = true;
    // What reads the root's content, in root mode whatever `mode` says (the
    // exports' QueryReadRoot); null: ReadBlockBody, the whole tree.
    void (*readRoot)(FLENT_BLK* root, FLENT_IO& io) = nullptr;
};

// What ReadStream found.
struct StreamRead {
    // The root block, the caller's to delete; null when the stream does not
    // open with a block or no storage could be had for it (noStorage).
    FLENT_BLK* root;
    // The magic word's low half minus 0x54DC (its upper half is not
    // examined); 0xFFFF when fewer than 4 bytes came.
    uint16_t variant;
    // Bytes of the magic word that came (0 to 4), and the word when all did.
    uint32_t magicBytes;
    uint32_t magic;
    // The six header words in stream order (0 where none came; on a paged
    // buffer none are read).
    uint32_t header[6];
    bool noStorage;
    // The context's failure flag afterwards.
    bool failed;
};

// Reads the stream `io` is bound to (set up with Init or one of its forms;
// the variant given there is replaced) from its current position, which is
// its first byte. The magic word is read a byte at a time, so that a stream
// cut inside it tells how much came whatever the back-end. Reports through
// the context as the reads do.
StreamRead ReadStream(FLENT_IO& io, const ReadStreamOptions& options = {});

}  // namespace flent
