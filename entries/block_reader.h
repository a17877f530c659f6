// SPDX-License-Identifier: Apache-2.0
// The block reader: fills one block from the stream, up to its end marker.
//
// It reads attribute words and children one header word at a time, reuses an
// earlier child whose tag comes again, reads arrays with a 32-bit count word
// itself and recurses once per nested block through the block's own Read.
// Every failure sets the context's failure flag and appends a diagnostic;
// nothing read so far is taken out of the tree. Nesting is bounded by
// MAX_BLOCK_DEPTH so that a hostile stream cannot exhaust the stack.
#pragma once

#include "entry.h"

namespace flent {

enum : int {
    READ_NESTED = 0,
    READ_ROOT = 1,  // the root block's own strings and blobs with tags 12, 37, 316 are passed over
};

// Blocks nested deeper than this (the root is level 1) are refused.
constexpr uint32_t MAX_BLOCK_DEPTH = 256;
static_assert(MAX_BLOCK_DEPTH <= OPEN_TAG_SLOTS, "every open block's tag is kept");

// The one list tag under which a new member equal to an earlier one is dropped.
constexpr uint32_t TAG_DISTINCT_LIST = 40;

// Reads attribute words and children of `block` from `io`, which stands just
// after the block's header word. Reports through the context only.
void ReadBlockBody(FLENT_BLK* block, FLENT_IO& io, int mode);

}  // namespace flent
