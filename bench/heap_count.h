// SPDX-License-Identifier: Apache-2.0
// Heap use of the benchmark process, counted at malloc/calloc/realloc/free
// (the linker routes the calls of the engine, the benchmark and header-only
// peers through these counters). Bytes are the usable size of each block.
// Single-threaded use only.
#pragma once

#include <cstdint>

namespace flent::bench {

struct HeapCounts {
    uint64_t calls;  // malloc, calloc and realloc calls
    uint64_t live;   // bytes in use
    uint64_t peak;   // highest `live` since ResetPeak
};

bool HeapCounting();  // false when the counters are not linked in
HeapCounts Heap();
void ResetHeapPeak();

}  // namespace flent::bench
