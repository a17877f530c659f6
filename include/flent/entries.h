// SPDX-License-Identifier: Apache-2.0
// The entry classes of a parsed tree: blocks, block lists, arrays, strings and blobs.
//
// A tree may hold what a stream cannot carry, and a write leaves it out:
// arrays of no elements, block lists with no members and the bytes of a blob
// without storage (it reads back as zeros of its length); see flent/writer.h.
#pragma once

#include <flent/engine/entries/entry.h>
