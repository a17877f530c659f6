// SPDX-License-Identifier: Apache-2.0
// The oracle of the block reader: the tree builder that held every rule of
// reading itself before the streaming reader took them. ReadBlockBody must
// build the same tree with the same failure flag, highest severity, blob
// position and diagnostic records from every stream; only storage running
// out may make them differ.
#pragma once

#include "entries/entry.h"

namespace flent::oracle {

// As ReadBlockBody: reads attribute words and children of `block` from
// `io`, which stands just after the block's header word.
void OracleReadBlockBody(FLENT_BLK* block, FLENT_IO& io, int mode);

}  // namespace flent::oracle
