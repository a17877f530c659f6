// SPDX-License-Identifier: Apache-2.0
#include "base/alloc.h"

#include <cstdlib>
#include <cstring>

namespace flent {
namespace {

// Each block carries its size in front so outstanding bytes can be counted.
struct alignas(std::max_align_t) Prefix {
    size_t size;
};

// The counters are only touched by tests on one thread; the engine is
// single-threaded per context, and tests that share the seam do not overlap.
uint64_t g_failAt = 0;      // countdown to the failing call; 0 = disarmed
bool g_failSticky = false;  // keep failing once the countdown ran out
alloc_test::Stats g_stats{};

bool ShouldFail() noexcept {
    if (g_failAt == 0) return false;
    if (g_failAt == 1) {
        if (!g_failSticky) g_failAt = 0;
        ++g_stats.failures;
        return true;
    }
    --g_failAt;
    return false;
}

void Count(size_t size) noexcept {
    ++g_stats.allocations;
    g_stats.outstanding += size;
    if (g_stats.outstanding > g_stats.peak) g_stats.peak = g_stats.outstanding;
}

}  // namespace

void* Alloc(size_t size) noexcept {
    if (size > g_stats.largest) g_stats.largest = size;
    if (ShouldFail()) return nullptr;
    if (size > SIZE_MAX - sizeof(Prefix)) return nullptr;
    void* raw = std::malloc(sizeof(Prefix) + (size == 0 ? 1 : size));
    if (raw == nullptr) return nullptr;
    static_cast<Prefix*>(raw)->size = size;
    Count(size);
    return static_cast<Prefix*>(raw) + 1;
}

void* AllocZeroed(size_t size) noexcept {
    void* p = Alloc(size);
    if (p != nullptr && size != 0) std::memset(p, 0, size);
    return p;
}

void* Realloc(void* p, size_t size) noexcept {
    if (p == nullptr) return Alloc(size);
    if (size > g_stats.largest) g_stats.largest = size;
    if (ShouldFail()) return nullptr;
    if (size > SIZE_MAX - sizeof(Prefix)) return nullptr;
    Prefix* old = static_cast<Prefix*>(p) - 1;
    const size_t oldSize = old->size;
    void* raw = std::realloc(old, sizeof(Prefix) + (size == 0 ? 1 : size));
    if (raw == nullptr) return nullptr;
    static_cast<Prefix*>(raw)->size = size;
    g_stats.outstanding -= oldSize;
    Count(size);
    return static_cast<Prefix*>(raw) + 1;
}

void Free(void* p) noexcept {
    if (p == nullptr) return;
    Prefix* block = static_cast<Prefix*>(p) - 1;
    g_stats.outstanding -= block->size;
    std::free(block);
}

bool AllocAllowed(size_t size) noexcept {
    if (size > g_stats.largest) g_stats.largest = size;
    if (ShouldFail()) return false;
    ++g_stats.allocations;
    return true;
}

namespace alloc_test {

void FailNth(uint64_t n) noexcept {
    g_failAt = n;
    g_failSticky = false;
}

void FailFrom(uint64_t n) noexcept {
    g_failAt = n;
    g_failSticky = n != 0;
}

void Reset() noexcept {
    g_failAt = 0;
    g_failSticky = false;
    const uint64_t outstanding = g_stats.outstanding;
    g_stats = Stats{};
    // Outstanding bytes belong to live objects; keep counting them.
    g_stats.outstanding = outstanding;
    g_stats.peak = outstanding;
}

Stats Get() noexcept {
    return g_stats;
}

}  // namespace alloc_test
}  // namespace flent
