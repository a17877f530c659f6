// SPDX-License-Identifier: Apache-2.0
// A read into a tree that keeps only the payloads it will show, for `dump
// --depth` and `--path`, `json --path` and `get`: the streaming reader with
// the block reader's way of building, except that an array or string outside
// the entry at `path` (when given) or below level `levels` (when not 0; the
// root is level 1, a list member one level below its list) gets its entry,
// its count or length and no data: its payload is passed over. Blocks, lists,
// names and attributes are kept at every level, since the rules of reading
// and the lines shown ask for them (a block's number of children, an
// inferred block number). Under a list with tag 40, whose members are
// compared whole, everything is read. The diagnostics are those of a full
// read, but for storage.
#pragma once

#include <cstdint>

#include "entries/entry.h"
#include "stream/flent_io.h"
#include "tools/flent/entry_path.h"

namespace flent::tool {

struct Shown {
    uint32_t levels = 0;              // 0: every level
    const EntryPath* path = nullptr;  // null or empty: from the root
    bool All() const { return levels == 0 && (path == nullptr || path->empty()); }
};

// As ReadBlockBody(block, io, mode), with only the payloads `shown` asks for.
void ReadBlockShown(FLENT_BLK* block, FLENT_IO& io, int mode, const Shown& shown);

}  // namespace flent::tool
