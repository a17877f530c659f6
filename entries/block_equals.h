// SPDX-License-Identifier: Apache-2.0
// Block equality that also tells what it cost, for the distinct list's limit
// on the comparing one read may do.
#pragma once

#include <cstdint>

#include "entries/entry.h"

namespace flent {

// a.Equals(b), adding its steps to *steps: one per block compared (members
// of nested lists included), one per pair of children compared and one per
// 64 bytes of element data compared (a string, a blob or an array of the
// same length on both sides).
bool BlocksEqual(const FLENT_BLK& a, const FLENT_BLK& b, uint64_t* steps);

}  // namespace flent
