// SPDX-License-Identifier: Apache-2.0
#include "bench/heap_count.h"

#include <malloc.h>

#include <cstddef>

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);
}

namespace flent::bench {
namespace {

// Plain integers with no lock or atomic, shared by the four wrappers and by the readers below.
HeapCounts g_heap{};

void Add(void* p) {
    if (p == nullptr) return;
    // Usable size, not the requested size, is what Sub can ask for again later, so no per-block
    // record is needed.
    g_heap.live += malloc_usable_size(p);
    if (g_heap.live > g_heap.peak) g_heap.peak = g_heap.live;
}

void Sub(void* p) {
    if (p != nullptr) g_heap.live -= malloc_usable_size(p);
}

}  // namespace

bool HeapCounting() {
    return true;
}

HeapCounts Heap() {
    return g_heap;
}

void ResetHeapPeak() {
    g_heap.peak = g_heap.live;
}

}  // namespace flent::bench

extern "C" {

void* __wrap_malloc(size_t n) {
    void* p = __real_malloc(n);
    ++flent::bench::g_heap.calls;
    flent::bench::Add(p);
    return p;
}

void* __wrap_calloc(size_t n, size_t m) {
    void* p = __real_calloc(n, m);
    ++flent::bench::g_heap.calls;
    flent::bench::Add(p);
    return p;
}

void* __wrap_realloc(void* old, size_t n) {
    // Read before the resize, as `old` may be gone afterwards.
    const size_t before = old != nullptr ? malloc_usable_size(old) : 0;
    void* p = __real_realloc(old, n);
    ++flent::bench::g_heap.calls;
    if (p != nullptr) {
        // The old size leaves before Add brings in the new one: growing from 100 to 160 usable
        // bytes raises `live` by 60, and `peak` doesn't count both blocks.
        flent::bench::g_heap.live -= before;
        flent::bench::Add(p);
    }
    return p;
}

void __wrap_free(void* p) {
    // Must come before the real free, while the block's size can still be asked for.
    flent::bench::Sub(p);
    __real_free(p);
}

}  // extern "C"
