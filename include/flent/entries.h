// SPDX-License-Identifier: Apache-2.0
// The entry classes of a parsed tree: blocks, block lists, arrays, strings and blobs.
#pragma once

#include <flent/engine/entries/entry.h>
