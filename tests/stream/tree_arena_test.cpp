// SPDX-License-Identifier: Apache-2.0
// The storage of a read tree: carves of every size and alignment, across the
// stretches the arena prepares ahead and across its pieces, are aligned,
// writable to their last byte and apart from each other; each carve is one
// allocation for the seam's test hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

}  // namespace
}  // namespace flent
