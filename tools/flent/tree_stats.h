// SPDX-License-Identifier: Apache-2.0
// Figures about a tree that `flent info` reports: entries per kind, the
// deepest block level and the largest array and string.
#pragma once

#include <cstdint>

#include "entries/entry.h"

namespace flent::tool {

struct LargestEntry {
    bool found = false;
    uint32_t tag = 0;
    FLENT_KIND kind = KIND_ANY;
    uint32_t size = 0;  // elements of an array, bytes of a string or blob
};

struct TreeStats {
    uint64_t perKind[9] = {};  // indexed by kind code; the root counts as a block
    // Deepest block level: the root is level 1, a child block one more than
    // its block, and a list member (a block too) one more than the block
    // holding its list, as the reader counts levels against its depth limit.
    uint32_t depth = 0;
    // The entry with the most elements or bytes; of entries equally large the
    // first in stream order (a list's members in their order).
    LargestEntry largestArray;
    LargestEntry largestString;
};

// Walks the whole tree, list members included. The recursion is as deep as
// the tree, which the reader bounds.
TreeStats CollectStats(const FLENT_BLK& root);

}  // namespace flent::tool
