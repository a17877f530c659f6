// SPDX-License-Identifier: Apache-2.0
// The engine's one allocation seam. Every allocation of the engine goes through
// Alloc/Free; neither throws. A failed allocation yields null.
//
// Built with FLENT_ALLOC_HOOKS (the copy of the engine the tests link), tests
// can make the Nth allocation from now fail, count allocations and watch the
// bytes outstanding and the largest single request. Hooks and counters belong
// to the calling thread. Without FLENT_ALLOC_HOOKS (the library and the
// tools) the seam is the C library's allocator and holds no state of its own,
// so contexts on different threads share nothing here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace flent {

// Returns `size` bytes of uninitialised storage, or null. A size of 0 yields a
// valid unique pointer (1 byte).
void* Alloc(size_t size) noexcept;
// Returns zero-filled storage for `size` bytes, or null.
void* AllocZeroed(size_t size) noexcept;
// Grows or shrinks storage from Alloc; on failure returns null and leaves
// `p` untouched. `p` may be null.
void* Realloc(void* p, size_t size) noexcept;
// Frees storage from Alloc; null is allowed.
void Free(void* p) noexcept;
// For storage the engine takes from elsewhere (the platform's global memory):
// counts as one allocation attempt of `size` bytes for the test hooks and
// returns false when they refuse it. Nothing is allocated or counted as
// outstanding.
bool AllocAllowed(size_t size) noexcept;
// Large pieces that hold many objects of the engine (a tree's own storage):
// not one of the engine's allocations, so the test hooks neither refuse nor
// count them, but their bytes count as outstanding. FreeBulk takes the
// size that was asked for.
void* AllocBulk(size_t size) noexcept;
void FreeBulk(void* p, size_t size) noexcept;
// A bulk piece its owner keeps for reuse instead of freeing it: SetBulkAside
// stops counting its bytes as outstanding, as FreeBulk would, TakeBulkBack
// counts them again, as AllocBulk would, and FreeBulkAside frees a piece set
// aside. Leak checks thus see a piece kept for reuse as given back; under
// AddressSanitizer the bytes of a piece set aside may not be touched.
void SetBulkAside(void* p, size_t size) noexcept;
void TakeBulkBack(void* p, size_t size) noexcept;
void FreeBulkAside(void* p, size_t size) noexcept;

// Typed helpers for objects of the engine: construct in seam storage.
template <class T, class... Args>
T* New(Args&&... args) noexcept {
    void* p = Alloc(sizeof(T));
    if (p == nullptr) return nullptr;
    return ::new (p) T(static_cast<Args&&>(args)...);
}

template <class T>
void Delete(T* p) noexcept {
    if (p == nullptr) return;
    p->~T();
    Free(p);
}

// The test hooks, defined only in builds with FLENT_ALLOC_HOOKS; each works
// on the calling thread's hooks and counters.
namespace alloc_test {

struct Stats {
    uint64_t allocations;  // successful allocations (and reallocations) so far
    uint64_t failures;     // allocations refused by the test hook
    uint64_t outstanding;  // bytes allocated and not yet freed
    uint64_t peak;         // highest value of `outstanding`
    uint64_t largest;      // largest single request
};

// Makes the allocation `n` calls from now fail (1 = the next one); 0 disarms.
void FailNth(uint64_t n) noexcept;
// Makes every allocation from the Nth on fail, until Reset.
void FailFrom(uint64_t n) noexcept;
// Clears the counters and disarms the hooks.
void Reset() noexcept;
Stats Get() noexcept;

}  // namespace alloc_test
}  // namespace flent
