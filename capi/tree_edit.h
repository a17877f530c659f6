// SPDX-License-Identifier: Apache-2.0
// What every building and editing function of the C interface shares: the
// entry a handle names, checked to be part of the caller's tree, the lengths
// a stream holds, and new content made in full before anything changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capi/handles.h"

namespace flent::capi {

// Blocks nest at most this deep, the root being level 1 and list members
// counting as blocks: a reader reads no deeper, a writer writes no deeper.
constexpr uint32_t MAX_BUILD_DEPTH = 256;

// The entry `handle` names when it is part of `tree`: its parents lead to
// the tree's root. Null for a null tree or handle and for an entry of
// another tree. `blockLevel` (may be null) receives the number of blocks
// on that road, the entry included when it is one (the root is level 1).
FLENT* EntryOfTree(flent_tree* tree, const flent_entry* handle, uint32_t* blockLevel);

// After a change below `entry` (or to it): the lists above it drop the
// index of their members, which was made for the members as they were read.
void ForgetMemberIndexes(FLENT* entry);

// Whether an entry of `kind` under `tag` may hold `count` elements or bytes
// so that no variant's writer cuts it.
bool ContentFits(FLENT_KIND kind, uint32_t tag, size_t count);

// New content for an entry of `kind` (an array, a string or a blob): `count`
// elements or bytes copied from `data` into seam storage, a string's and a
// blob's with a zero byte after them. *storage is null for no elements and
// for a blob without `data`, which then reserves its bytes. FLENT_E_ARGUMENT
// for null `data` with a count (but for a blob), FLENT_E_NO_MEMORY.
flent_status NewContent(FLENT_KIND kind, const void* data, size_t count, void** storage);

// Gives `entry` the content NewContent made (owned from now on) in place of
// what it held; `count` fits its field.
void InstallContent(FLENT* entry, void* storage, size_t count);

// The size of one element of an array kind; 0 for every other kind.
size_t ElementSize(FLENT_KIND kind);

}  // namespace flent::capi
