// SPDX-License-Identifier: Apache-2.0
#include "base/alloc.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define FLENT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLENT_ASAN 1
#endif
#endif

#if FLENT_ASAN
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
#endif

namespace flent {
namespace {

// Storage set aside for reuse is out of bounds for AddressSanitizer, so that
// a use of a destroyed tree is still caught.
void Poison([[maybe_unused]] void* p, [[maybe_unused]] size_t size) noexcept {
#if FLENT_ASAN
    __asan_poison_memory_region(p, size);
#endif
}

void Unpoison([[maybe_unused]] void* p, [[maybe_unused]] size_t size) noexcept {
#if FLENT_ASAN
    __asan_unpoison_memory_region(p, size);
#endif
}

}  // namespace

#if FLENT_ALLOC_HOOKS

namespace {

// Each block carries its size in front so outstanding bytes can be counted.
struct alignas(std::max_align_t) Prefix {
    size_t size;
};

// The hooks and counters of the calling thread: threads that read through
// contexts of their own do not see each other's counts or countdowns.
thread_local uint64_t t_failAt = 0;      // countdown to the failing call; 0 = disarmed
thread_local bool t_failSticky = false;  // keep failing once the countdown ran out
thread_local alloc_test::Stats t_stats{};

bool ShouldFail() noexcept {
    if (t_failAt == 0) return false;
    if (t_failAt == 1) {
        if (!t_failSticky) t_failAt = 0;
        ++t_stats.failures;
        return true;
    }
    --t_failAt;
    return false;
}

void Hold(size_t size) noexcept {
    t_stats.outstanding += size;
    if (t_stats.outstanding > t_stats.peak) t_stats.peak = t_stats.outstanding;
}

void Count(size_t size) noexcept {
    ++t_stats.allocations;
    Hold(size);
}

}  // namespace

void* Alloc(size_t size) noexcept {
    if (size > t_stats.largest) t_stats.largest = size;
    if (ShouldFail()) return nullptr;
    if (size > SIZE_MAX - sizeof(Prefix)) return nullptr;
    void* raw = std::malloc(sizeof(Prefix) + (size == 0 ? 1 : size));
    if (raw == nullptr) return nullptr;
    static_cast<Prefix*>(raw)->size = size;
    Count(size);
    return static_cast<Prefix*>(raw) + 1;
}

void* Realloc(void* p, size_t size) noexcept {
    if (p == nullptr) return Alloc(size);
    if (size > t_stats.largest) t_stats.largest = size;
    if (ShouldFail()) return nullptr;
    if (size > SIZE_MAX - sizeof(Prefix)) return nullptr;
    Prefix* old = static_cast<Prefix*>(p) - 1;
    const size_t oldSize = old->size;
    void* raw = std::realloc(old, sizeof(Prefix) + (size == 0 ? 1 : size));
    if (raw == nullptr) return nullptr;
    static_cast<Prefix*>(raw)->size = size;
    t_stats.outstanding -= oldSize;
    Count(size);
    return static_cast<Prefix*>(raw) + 1;
}

void Free(void* p) noexcept {
    if (p == nullptr) return;
    Prefix* block = static_cast<Prefix*>(p) - 1;
    t_stats.outstanding -= block->size;
    std::free(block);
}

bool AllocAllowed(size_t size) noexcept {
    if (size > t_stats.largest) t_stats.largest = size;
    if (ShouldFail()) return false;
    ++t_stats.allocations;
    return true;
}

void* AllocBulk(size_t size) noexcept {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) Hold(size);
    return p;
}

void FreeBulk(void* p, size_t size) noexcept {
    if (p == nullptr) return;
    t_stats.outstanding -= size;
    std::free(p);
}

void SetBulkAside(void* p, size_t size) noexcept {
    t_stats.outstanding -= size;
    Poison(p, size);
}

void TakeBulkBack(void* p, size_t size) noexcept {
    Unpoison(p, size);
    Hold(size);
}

namespace alloc_test {

void FailNth(uint64_t n) noexcept {
    t_failAt = n;
    t_failSticky = false;
}

void FailFrom(uint64_t n) noexcept {
    t_failAt = n;
    t_failSticky = n != 0;
}

void Reset() noexcept {
    t_failAt = 0;
    t_failSticky = false;
    const uint64_t outstanding = t_stats.outstanding;
    t_stats = Stats{};
    // Outstanding bytes belong to live objects; keep counting them.
    t_stats.outstanding = outstanding;
    t_stats.peak = outstanding;
}

Stats Get() noexcept {
    return t_stats;
}

}  // namespace alloc_test

#else  // the library and the tools: the C library's allocator, nothing else

void* Alloc(size_t size) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}

void* Realloc(void* p, size_t size) noexcept {
    return std::realloc(p, size == 0 ? 1 : size);
}

void Free(void* p) noexcept {
    std::free(p);
}

bool AllocAllowed(size_t) noexcept {
    return true;
}

void* AllocBulk(size_t size) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}

void FreeBulk(void* p, size_t) noexcept {
    std::free(p);
}

void SetBulkAside(void* p, size_t size) noexcept {
    Poison(p, size);
}

void TakeBulkBack(void* p, size_t size) noexcept {
    Unpoison(p, size);
}

#endif

void FreeBulkAside(void* p, size_t size) noexcept {
    Unpoison(p, size);
    std::free(p);
}

void* AllocZeroed(size_t size) noexcept {
    void* p = Alloc(size);
    if (p != nullptr && size != 0) std::memset(p, 0, size);
    return p;
}

}  // namespace flent
