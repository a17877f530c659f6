// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/tree_stats.h"

namespace flent::tool {
namespace {

// Only a larger entry takes the place: on a tie the earlier one stays.
void Consider(LargestEntry& largest, const FLENT& entry, uint32_t size) {
    if (largest.found && size <= largest.size) return;
    largest = {true, entry.tag, entry.kind, size};
}

uint32_t ArrayCount(const FLENT& entry) {
    switch (entry.kind) {
        case KIND_INT:
            return static_cast<const FLENT_INT&>(entry).count;
        case KIND_LNG:
            return static_cast<const FLENT_LNG&>(entry).count;
        case KIND_FLT:
            return static_cast<const FLENT_FLT&>(entry).count;
        default:
            return static_cast<const FLENT_DBL&>(entry).count;
    }
}

void Walk(const FLENT& entry, uint32_t level, TreeStats& stats) {
    if (entry.kind < 9) ++stats.perKind[entry.kind];
    switch (entry.kind) {
        case KIND_BLK:
            if (level > stats.depth) stats.depth = level;
            for (const FLENT* c = entry.FirstChild(); c != nullptr; c = c->next)
                Walk(*c, level + 1, stats);
            break;
        case KIND_BLK_LST:
            // The list is no level of its own: its members sit where it sits,
            // one below the block that holds it.
            for (const FLENT* m = entry.FirstMember(); m != nullptr; m = m->next)
                Walk(*m, level, stats);
            break;
        case KIND_STR:
        case KIND_BSTR:
            Consider(stats.largestString, entry, static_cast<const FLENT_STR&>(entry).length);
            break;
        case KIND_INT:
        case KIND_LNG:
        case KIND_FLT:
        case KIND_DBL:
            Consider(stats.largestArray, entry, ArrayCount(entry));
            break;
        default:
            break;
    }
}

}  // namespace

TreeStats CollectStats(const FLENT_BLK& root) {
    TreeStats stats;
    Walk(root, 1, stats);
    return stats;
}

}  // namespace flent::tool
