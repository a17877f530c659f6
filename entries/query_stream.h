// SPDX-License-Identifier: Apache-2.0
// The query read as a consumer of the streaming reader: the same contract as
// QueryReadRoot (query_read.h) — it builds only the root's first string with
// tag 979 and first block with tag 989, holding only that block's first
// string with tag 971 and first long array with tag 793, and afterwards
// `failed`, `maxSeverity`, `blobPos`, `blobForm` and the nesting level are
// what the full read leaves and no diagnostic record has been added — but
// every rule of reading is the streaming reader's. The exports do not use it
// yet: over entry-heavy files it is slower than QueryReadRoot.
#pragma once

#include "entry.h"

namespace flent {

// `root` is an empty block constructed with the tag of the root's opening
// word; `io` stands just after that word.
void StreamQueryReadRoot(FLENT_BLK* root, FLENT_IO& io);

}  // namespace flent
