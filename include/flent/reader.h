// SPDX-License-Identifier: Apache-2.0
// Reading a stream into a tree: ReadBlockBody, in root or nested mode, and
// ReleaseCachedStorage, which gives back the storage of released trees that
// the calling thread keeps for its next ones.
#pragma once

#include <flent/engine/entries/block_reader.h>
