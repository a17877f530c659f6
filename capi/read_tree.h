// SPDX-License-Identifier: Apache-2.0
// Reading a whole stream, from a file or from the caller's bytes, into a
// flent_tree: the magic word's low half names the layout variant, then the
// header and the root block are read and the diagnostics copied out of the
// stream context before it is torn down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "capi/handles.h"

namespace flent::capi {

// The FLENT_READ_* bits these functions know.
constexpr uint32_t READ_FLAGS_KNOWN =
    FLENT_READ_ROOT_MODE | FLENT_READ_DEFER_BLOB | FLENT_READ_TREE_ALWAYS;

// Reads as `flags` (FLENT_READ_* bits) say: without any, the root block in
// nested mode and no blob deferred, so that the tree holds every entry.
// FLENT_OK or FLENT_E_NOT_STREAM with a new tree in *tree (without a root for
// the latter, and for FLENT_E_OPEN under FLENT_READ_TREE_ALWAYS); every other
// status with *tree null. Unknown bits give FLENT_E_ARGUMENT.
flent_status ReadTreeFile(const char* path, uint32_t flags, flent_tree** tree);
flent_status ReadTreeMemory(const void* bytes, size_t size, uint32_t flags, flent_tree** tree);
// ReadTreeFile over a file opened for reading at its start, which stays the
// caller's; `flags` are known bits and `tree` is not null.
flent_status ReadTreeStdio(FILE* file, uint32_t flags, flent_tree** tree);
flent_status ReadTreeCallback(flent_read_fn read, void* user, uint32_t flags, flent_tree** tree);

// Frees a tree made by the functions above; null is allowed.
void FreeTree(flent_tree* tree);

}  // namespace flent::capi
