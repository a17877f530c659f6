// SPDX-License-Identifier: Apache-2.0
// Reading a block without building a tree: the streaming reader with a
// consumer that passes over every payload and keeps only what the rules of
// reading look at later. Afterwards the failure flag, the highest severity,
// the blob position and form and the diagnostic records are those that
// ReadBlockBody leaves, but for storage (a full read may run out where this
// does not, and the other way round: no storage for what it keeps is
// reported as no storage for an entry, (16, 30, tag, block's tag)). One more
// difference: members of a tag-40 list are not kept, so the work limit on
// comparing them (DIAG_DISTINCT_WORK), which stops a read into a tree, is
// never reached here.
//
// What it keeps, in seam storage freed before it returns: for every block
// read (nested ones and list members included, until their parent closes)
// its attributes, the first child of each tag and class, and the sizes that
// block-number inference asks for; for a child block also that block's
// record, since its tag may come again and reopen it. Nothing is kept of
// leaves but their tag and class, so the storage grows with the number of
// blocks and of distinct tags in them, not with the bytes of the stream.
#pragma once

#include <cstdint>

#include "../stream/flent_io.h"

namespace flent {

// Reads the content of a block with tag `blockTag` as ReadBlockBody would
// (mode READ_ROOT or READ_NESTED), from `io` standing just after the
// block's header word.
void PassOverBlock(FLENT_IO& io, uint16_t blockTag, int mode);

}  // namespace flent
