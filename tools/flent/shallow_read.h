// SPDX-License-Identifier: Apache-2.0
// A read into a tree that keeps payloads only down to a level, for `dump
// --depth`: the streaming reader with the block reader's way of building,
// except that an array or string below level `shownLevels` (the root is
// level 1, a list member one level below its list) gets its entry, its
// count or length and no data: its payload is passed over. Blocks, lists,
// names and attributes are kept at every level, since the rules of reading
// and the lines shown ask for them (a block's number of children, an
// inferred block number). Under a list with tag 40, whose members are
// compared whole, everything is read. The diagnostics are those of a full
// read, but for storage.
#pragma once

#include <cstdint>

#include "entries/entry.h"
#include "stream/flent_io.h"

namespace flent::tool {

// As ReadBlockBody(block, io, mode), with payloads kept down to level
// `shownLevels` (at least 1).
void ReadBlockShown(FLENT_BLK* block, FLENT_IO& io, int mode, uint32_t shownLevels);

}  // namespace flent::tool
