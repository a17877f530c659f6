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
    flent_diag* diags;  // diagCount records in seam storage
    size_t diagCount;
    // The highest severity the read (or the last write) raised, also of
    // records that could not be kept.
    uint16_t maxSeverity = 0;
    // Why there is no root: a FLENT_REFUSAL_* value, 0 with a root.
    int refusal = 0;
};

// flent_entry is never defined: it only names a flent::FLENT to C callers.
namespace flent::capi {

inline const FLENT* Entry(const flent_entry* e) {
    return reinterpret_cast<const FLENT*>(e);
}
inline const flent_entry* Handle(const FLENT* e) {
    return reinterpret_cast<const flent_entry*>(e);
}

}  // namespace flent::capi
