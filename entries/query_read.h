// SPDX-License-Identifier: Apache-2.0
// The query read: the read the sizes-table exports make. It reads a root
// block word by word with every rule of ReadBlockBody in root mode (repeated
// tags, root mode, the deferred blob, the depth limit, every refusal and
// every short read that sets the failure flag), so that it stops where the
// full read stops, but it builds only the entries the exports look up:
//   - the root's first FLENT_STR with tag 979,
//   - the root's first FLENT_BLK with tag 989, holding only its first
//     FLENT_STR with tag 971 and its first FLENT_LNG with tag 793,
// each with the content the full read leaves in it. Every other payload is
// passed over without being copied; where the full read would find it short,
// the query read asks the back-end how many bytes remain and fails in the
// same way. Of every other entry it keeps only what the rules of reading look
// at later: which tags a block holds and of which kind, which attributes it
// has set, and what block-number inference needs.
//
// Afterwards `failed`, `maxSeverity`, `blobPos` and `blobForm` are what the
// full read leaves; no diagnostic record is kept (those already in the list
// stay). The position of the back-end afterwards is not specified. When
// storage runs out the query read stops with the failure flag set, without
// leaking; it needs far less storage than the full read, so it may succeed
// where the full read ran out.
#pragma once

#include "entry.h"

namespace flent {

// `root` is an empty block constructed with the tag of the root's opening
// word; `io` stands just after that word.
void QueryReadRoot(FLENT_BLK* root, FLENT_IO& io);

}  // namespace flent
