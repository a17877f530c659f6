// SPDX-License-Identifier: Apache-2.0
// Reading a stream into a tree: ReadBlockBody, in root or nested mode.
#pragma once

#include <flent/engine/entries/block_reader.h>
