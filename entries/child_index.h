// SPDX-License-Identifier: Apache-2.0
// Finding a block's children by tag without walking them all.
//
// A block's children only ever grow at the tail and keep their tag and kind,
// so a table of the first child of every tag (0 to 1023), caught up with new
// children when it is consulted, answers exactly what a walk from the first
// child would. The table is made once a walk has passed SMALL_BLOCK children;
// smaller blocks, or a block whose table cannot be had, are walked.
#pragma once

#include <cstdint>

#include "entry.h"

namespace flent {

constexpr uint32_t SMALL_BLOCK = 64;

// The children that block-number inference asks for.
constexpr uint32_t TAG_INFER_FLT = 94;  // a float array
constexpr uint32_t TAG_INFER_STR = 95;  // a string or a blob
constexpr uint32_t TAG_INFER_LNG = 98;  // a long array

struct ChildIndex {
    FLENT* indexedLast;       // last child already in the table
    FLENT* firstByTag[1024];  // first child of each tag
    // First children that block-number inference asks for.
    FLENT* firstFlt94;
    FLENT* firstLng98;
    FLENT* firstStr95;  // a string or a blob
};

// First child whose tag equals `wholeTag` (a header word's full tag), as a
// walk from the first child would find it.
FLENT* FindChildByWholeTag(FLENT_BLK* block, uint32_t wholeTag);

// The first child of one of the TAG_INFER_* tags with the kind inference asks
// for (a float, a long, a string or blob); null when there is none.
FLENT* FindInferenceChild(FLENT_BLK* block, uint32_t tag);

}  // namespace flent
