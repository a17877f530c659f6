// SPDX-License-Identifier: Apache-2.0
// Walking a stream entry by entry without building a tree: ReadBlockStream
// and the consumer it calls (see the engine header for the contract).
#pragma once

#include <flent/engine/entries/stream_reader.h>
