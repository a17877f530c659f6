// SPDX-License-Identifier: Apache-2.0
// A strict comparison of two trees for round-trip tests: the same children
// in the same order and in the same number, the same counts and lengths and
// the same data, unlike FLENT_BLK::Equals, which stops at the end of the
// shorter child list. What the format itself changes on a write is allowed
// only when a test asks for it.
#pragma once

#include <string>

#include "entries/entry.h"

namespace flent::test {

// The format's own exceptions to "what is written reads back".
struct WriteRules {
    // Arrays of no elements and lists of no members in `want` are not
    // looked for in `got` (a write leaves them out).
    bool leftOutSkipped = false;
    // A blob of `want` without storage matches zeros of its length (a write
    // reserves its room, which reads back as zeros).
    bool reservedAsZeros = false;
    // A block number above 1023 in `want` matches 0 (it is not written).
    bool wideNumbersDropped = false;
};

// The write rules of a round trip: every exception above.
constexpr WriteRules ROUND_TRIP_RULES{true, true, true};

// Where and how `got` first differs from `want` ("root/2: count 3 came back
// as 2"); empty when they are the same. Kinds, tags, names, block numbers,
// user bytes, list member counts and members, array counts and element bit
// patterns, string and blob lengths and bytes (storage or its absence) are
// compared. Recurses once per level of nesting.
std::string TreeDifference(const FLENT& want, const FLENT& got, WriteRules rules = {});

}  // namespace flent::test
