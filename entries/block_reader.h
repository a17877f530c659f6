// The block reader: fills one block from the stream, up to its end marker.
#pragma once

#include "entries/entry.h"

namespace flent {

enum : int {
    READ_NESTED = 0,
    READ_ROOT = 1,  // the root block's own strings and blobs with tags 12, 37, 316 are passed over
};

// Blocks nested deeper than this (the root is level 1) are refused.
constexpr uint32_t MAX_BLOCK_DEPTH = 256;

// Reads attribute words and children of `block` from `io`, which stands just
// after the block's header word. Reports through the context only.
void ReadBlockBody(FLENT_BLK* block, FLENT_IO& io, int mode);

}  // namespace flent
