// SPDX-License-Identifier: Apache-2.0
// What the C interface's opaque handles are inside: a flent_tree owns a root
// block and a copy of the diagnostics of the read that made it; a
// flent_entry is an entry of such a tree seen through the C type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entries/entry.h"
#include "flent/flent_c.h"

struct flent_tree {
    flent::FLENT_BLK* root;  // null when the header could not be read
    uint16_t variant;
    bool failed;
    uint32_t header[6];
    // diagCount records in seam storage, followed in the same allocation by
    // their diagCount offsets (see DiagOffsets)
    flent_diag* diags;
    size_t diagCount;
    // The highest severity the read (or the last write) raised, also of
    // records that could not be kept.
    uint16_t maxSeverity = 0;
    // Why there is no root: a FLENT_REFUSAL_* value, 0 with a root.
    int refusal = 0;
};

namespace flent::capi {

// Bytes for `count` records and their offsets, in one allocation.
inline size_t DiagStorageSize(size_t count) {
    return count * (sizeof(flent_diag) + sizeof(uint64_t));
}
// The offsets after the tree's records (flent_diag's size is a multiple of 8).
inline uint64_t* DiagOffsets(const flent_tree* tree) {
    static_assert(sizeof(flent_diag) % alignof(uint64_t) == 0, "offsets follow aligned");
    return reinterpret_cast<uint64_t*>(tree->diags + tree->diagCount);
}

}  // namespace flent::capi

// flent_entry is never defined: it only names a flent::FLENT to C callers.
namespace flent::capi {

inline const FLENT* Entry(const flent_entry* e) {
    return reinterpret_cast<const FLENT*>(e);
}
inline const flent_entry* Handle(const FLENT* e) {
    return reinterpret_cast<const flent_entry*>(e);
}

}  // namespace flent::capi
