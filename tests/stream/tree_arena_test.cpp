// SPDX-License-Identifier: Apache-2.0
// The storage of a read tree: carves of every size and alignment, across the
// stretches the arena prepares ahead and across its pieces, are aligned,
// writable to their last byte and apart from each other; each carve is one
// allocation for the seam's test hooks. Released pieces serve the next
// arena of the same thread, within the cache's bound, and go back to the
// system on request, at the thread's end, and from a thread that destroys
// an arena made on another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "base/alloc.h"
#include "stream/tree_arena.h"
#include "tests/stream_helpers.h"

namespace flent {
namespace {

using test::SeamGuard;

struct Carve {
    uint8_t* at;
    size_t size;
    uint8_t mark;
};

// Small carves as a reader makes them, with now and then one larger than a
// prepared stretch or than the piece the arena would take next.
std::vector<std::pair<size_t, size_t>> Requests() {
    std::vector<std::pair<size_t, size_t>> r;
    const size_t aligns[] = {1, 2, 4, 8, 16};
    for (size_t i = 0; i < 60000; ++i) {
        r.push_back({1 + (i * 37) % 61, aligns[i % 5]});
        if (i % 9000 == 4500) r.push_back({200 * 1024 + i, 16});
        if (i == 30000) r.push_back({3 * 1024 * 1024, 8});
    }
    return r;
}

TEST(TreeArena, CarvesAreAlignedWritableAndApart) {
    SeamGuard guard;
    const uint64_t before = alloc_test::Get().outstanding;
    TreeArena* arena = TreeArena::Create();
    ASSERT_NE(arena, nullptr);
    std::vector<Carve> carves;
    size_t total = 0;
    for (const auto& [size, align] : Requests()) {
        auto* at = static_cast<uint8_t*>(arena->Allocate(size, align));
        ASSERT_NE(at, nullptr) << carves.size();
        ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % align, 0u) << carves.size();
        const auto mark = static_cast<uint8_t>(carves.size() * 13 + 1);
        std::memset(at, mark, size);
        carves.push_back({at, size, mark});
        total += size;
    }
    // Every carve still holds its own mark: none was handed out twice.
    for (size_t i = 0; i < carves.size(); ++i) {
        const Carve& c = carves[i];
        for (size_t k = 0; k < c.size; ++k)
            ASSERT_EQ(c.at[k], c.mark) << "carve " << i << " byte " << k;
    }
    std::sort(carves.begin(), carves.end(),
              [](const Carve& a, const Carve& b) { return a.at < b.at; });
    for (size_t i = 1; i < carves.size(); ++i)
        ASSERT_GE(carves[i].at, carves[i - 1].at + carves[i - 1].size) << i;
    EXPECT_GE(arena->HeldBytes(), total);
    EXPECT_LE(arena->HeldBytes(), 2 * total + (size_t{8} << 20));
    EXPECT_EQ(alloc_test::Get().outstanding - before, arena->HeldBytes());
    TreeArena::Destroy(arena);
    EXPECT_EQ(alloc_test::Get().outstanding, before);
}

// Pieces stop doubling at their limit: a tree that carves 24 MiB in small
// objects holds about that and one piece more, not the next power of two.
TEST(TreeArena, PiecesStopGrowingAtTheirLimit) {
    SeamGuard guard;
    TreeArena* arena = TreeArena::Create();
    ASSERT_NE(arena, nullptr);
    size_t carved = 0;
    size_t held = arena->HeldBytes();
    size_t pieces = 1;
    size_t largest = held;
    while (carved < (size_t{24} << 20)) {
        ASSERT_NE(arena->Allocate(48, 8), nullptr) << carved;
        carved += 48;
        const size_t now = arena->HeldBytes();
        if (now == held) continue;
        ++pieces;
        ASSERT_LE(now - held, ARENA_PIECE_MAX) << "piece " << pieces;
        largest = std::max(largest, now - held);
        held = now;
    }
    EXPECT_EQ(largest, ARENA_PIECE_MAX);
    // Each piece but the newest is full up to less than one carve.
    EXPECT_LE(held, carved + ARENA_PIECE_MAX + pieces * 64);
    TreeArena::Destroy(arena);
}

// The refused carve yields nothing and the next ones go on, whether the
// refused one would have fitted the prepared stretch, needed the next
// stretch or a new piece.
TEST(TreeArena, EveryCarveIsOneAllocationTheHooksMayRefuse) {
    const std::vector<std::pair<size_t, size_t>> requests = Requests();
    for (const size_t refused : {size_t{1}, size_t{2}, size_t{200}, size_t{4501}, size_t{4502},
                                 size_t{30002}, size_t{59000}}) {
        SCOPED_TRACE(refused);
        SeamGuard guard;
        TreeArena* arena = TreeArena::Create();
        ASSERT_NE(arena, nullptr);
        const uint64_t before = alloc_test::Get().allocations;
        alloc_test::FailNth(refused);
        for (size_t i = 0; i < requests.size(); ++i) {
            void* at = arena->Allocate(requests[i].first, requests[i].second);
            ASSERT_EQ(at == nullptr, i + 1 == refused) << i;
            if (at != nullptr) std::memset(at, 0x5A, requests[i].first);
        }
        EXPECT_EQ(alloc_test::Get().failures, 1u);
        EXPECT_EQ(alloc_test::Get().allocations - before, requests.size() - 1);
        TreeArena::Destroy(arena);
    }
}

// The pieces of an arena that carves `bytes` in small objects.
std::set<uintptr_t> Carve(TreeArena* arena, size_t bytes) {
    std::set<uintptr_t> pages;
    for (size_t carved = 0; carved < bytes; carved += 40) {
        auto* at = static_cast<uint8_t*>(arena->Allocate(40, 8));
        if (at == nullptr) return {};
        std::memset(at, 0x3C, 40);
        pages.insert(reinterpret_cast<uintptr_t>(at) >> 12);
    }
    return pages;
}

// A second arena like the first takes the first one's pieces: it holds the
// same bytes, the seam counts them as outstanding while it lives and as
// given back in the cache, and the cache never passes its bound.
TEST(TreeArenaCache, TheNextArenaOfTheThreadTakesTheReleasedPieces) {
    SeamGuard guard;
    ReleaseCachedStorage();
    const uint64_t before = alloc_test::Get().outstanding;
    struct Case {
        const char* what;
        size_t carved;
    } const cases[] = {
        {"a small tree", 100 * 1024},
        {"a tree of a few pieces of the largest size", 3 * ARENA_PIECE_MAX},
        {"a tree larger than the cache", ARENA_CACHE_BYTES + 4 * ARENA_PIECE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseCachedStorage();
        EXPECT_EQ(CachedStorageBytes(), 0u);
        TreeArena* first = TreeArena::Create();
        ASSERT_NE(first, nullptr);
        const std::set<uintptr_t> firstPages = Carve(first, c.carved);
        const size_t held = first->HeldBytes();
        TreeArena::Destroy(first);
        EXPECT_EQ(alloc_test::Get().outstanding, before);
        const size_t cached = CachedStorageBytes();
        // All of a tree within the bound; of a larger one the oldest pieces
        // up to the bound.
        if (held <= ARENA_CACHE_BYTES) {
            EXPECT_EQ(cached, held);
        } else {
            EXPECT_GE(cached, ARENA_CACHE_BYTES - ARENA_PIECE_MAX);
        }
        EXPECT_LE(cached, ARENA_CACHE_BYTES);

        TreeArena* second = TreeArena::Create();
        ASSERT_NE(second, nullptr);
        const std::set<uintptr_t> secondPages = Carve(second, c.carved);
        EXPECT_EQ(second->HeldBytes(), held);
        EXPECT_EQ(alloc_test::Get().outstanding - before, held);
        // Every cached piece was of a size the second arena asked for.
        EXPECT_EQ(CachedStorageBytes(), 0u);
        size_t shared = 0;
        for (uintptr_t page : secondPages)
            shared += firstPages.count(page);
        EXPECT_GE(shared * 4096, cached / 2);
        TreeArena::Destroy(second);
        EXPECT_EQ(CachedStorageBytes(), cached);
    }
    ReleaseCachedStorage();
    EXPECT_EQ(CachedStorageBytes(), 0u);
    EXPECT_EQ(alloc_test::Get().outstanding, before);
}

// Under a guard that is on, a destroyed arena's pieces are freed, not kept;
// guards nest, and one that is off changes nothing.
TEST(TreeArenaCache, NothingIsKeptUnderAGuard) {
    SeamGuard guard;
    ReleaseCachedStorage();
    const uint64_t before = alloc_test::Get().outstanding;
    const auto destroyOne = [] {
        TreeArena* arena = TreeArena::Create();
        ASSERT_NE(arena, nullptr);
        Carve(arena, 100 * 1024);
        TreeArena::Destroy(arena);
    };
    {
        const NoStorageCache outer;
        {
            const NoStorageCache inner;
            destroyOne();
            EXPECT_EQ(CachedStorageBytes(), 0u);
        }
        destroyOne();
        EXPECT_EQ(CachedStorageBytes(), 0u);
        const NoStorageCache off(false);
        destroyOne();
        EXPECT_EQ(CachedStorageBytes(), 0u);
    }
    EXPECT_EQ(alloc_test::Get().outstanding, before);
    destroyOne();
    EXPECT_GT(CachedStorageBytes(), 0u);
    ReleaseCachedStorage();
    EXPECT_EQ(alloc_test::Get().outstanding, before);
}

// What a piece held before is not what a carve finds: the tests' copy of
// the engine fills a reused piece, as the C library fills fresh storage
// under MALLOC_PERTURB_, so that no reader can lean on leftover bytes.
TEST(TreeArenaCache, AReusedPieceHoldsNothingOfTheTreeBefore) {
    ReleaseCachedStorage();
    TreeArena* first = TreeArena::Create();
    ASSERT_NE(first, nullptr);
    std::vector<uint8_t*> carves;
    for (int i = 0; i < 1000; ++i) {
        auto* at = static_cast<uint8_t*>(first->Allocate(64, 8));
        ASSERT_NE(at, nullptr);
        std::memset(at, 0, 64);
        carves.push_back(at);
    }
    TreeArena::Destroy(first);
    TreeArena* second = TreeArena::Create();
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 1000; ++i) {
        auto* at = static_cast<uint8_t*>(second->Allocate(64, 8));
        ASSERT_NE(at, nullptr);
        if (at != carves[static_cast<size_t>(i)]) continue;
        ASSERT_NE(std::count(at, at + 64, uint8_t{0}), 64) << i;
    }
    TreeArena::Destroy(second);
    ReleaseCachedStorage();
}

// An arena made on one thread and destroyed on another: its pieces go to the
// destroying thread's cache, which serves that thread's next arena, and the
// making thread's cache stays empty. Each thread's cache goes with it.
TEST(TreeArenaCache, AnArenaDestroyedOnAnotherThreadServesThatThread) {
    TreeArena* arena = nullptr;
    size_t madeCache = 1;
    std::thread maker([&] {
        arena = TreeArena::Create();
        if (arena != nullptr) Carve(arena, 2 * ARENA_PIECE_MAX);
        madeCache = CachedStorageBytes();
    });
    maker.join();
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(madeCache, 0u);
    const size_t held = arena->HeldBytes();
    size_t afterDestroy = 0, afterReuse = 1, heldAgain = 0;
    std::thread destroyer([&] {
        TreeArena::Destroy(arena);
        afterDestroy = CachedStorageBytes();
        TreeArena* again = TreeArena::Create();
        if (again == nullptr) return;
        Carve(again, 2 * ARENA_PIECE_MAX);
        heldAgain = again->HeldBytes();
        afterReuse = CachedStorageBytes();
        TreeArena::Destroy(again);
        // Left in the cache: the thread's end frees it (a leak check sees it).
    });
    destroyer.join();
    EXPECT_EQ(afterDestroy, held);
    EXPECT_EQ(heldAgain, held);
    EXPECT_EQ(afterReuse, 0u);
}

}  // namespace
}  // namespace flent
