// SPDX-License-Identifier: Apache-2.0
// The memory back-ends: flat buffer reads and seeks, paged buffer page adding
// and table doubling, global-memory growth, clamping and loss of the block,
// the caller stream seen through a context, and what each can still deliver.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "stream/backends.h"
#include "stream/flent_io.h"
#include "tests/stream/fake_user_stream.h"
#include "tests/stream_helpers.h"

namespace flent {
namespace {

using test::Diag;
using test::Diags;
using test::FakeUserStream;
using test::SeamGuard;
using V = std::vector<uint8_t>;

constexpr uint16_t TAG = 0x0321;

V Pattern(size_t n, uint8_t first = 1) {
    V v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// Owns a paged buffer; the library leaves its release to the caller.
struct Paged {
    Paged(uint16_t pageSize, uint32_t slots) { ok = InitPagedBuf(&buf, pageSize, slots); }
    ~Paged() { ReleasePagedBuf(&buf); }
    bool Write(const V& v) { return buf.Write(v.data(), static_cast<uint32_t>(v.size())); }
    V Read(uint32_t at, uint32_t n) {
        V out(n, 0xEE);
        buf.pos = at;
        EXPECT_TRUE(buf.Read(out.data(), n));
        return out;
    }
    // Which table entries hold a page.
    std::vector<bool> Present() const {
        std::vector<bool> p;
        for (uint32_t i = 0; i < buf.pageSlots; ++i)
            p.push_back(buf.pages[i] != nullptr);
        return p;
    }
    FLENT_PGBUF buf;
    bool ok;
};

struct Global {
    explicit Global(uint32_t capacity) { ok = InitGlobalBuf(&buf, capacity); }
    ~Global() { ReleaseGlobalBuf(&buf); }
    FLENT_HBUF buf;
    bool ok;
};

// ---------------------------------------------------------------- seeks

// Offsets are added modulo 2^32; origin 2 counts back from the end.
TEST(MemorySeek, OriginsForEveryBackEnd) {
    struct Case {
        const char* name;
        uint32_t pos, offset;
        int origin;
        int status;
        uint32_t after;
    };
    // End: 10 for the flat buffer, 12 for the paged one, 3072 for global memory.
    const Case flat[] = {
        {"from start", 3, 7, 0, 0, 7},
        {"from end", 3, 4, 2, 0, 6},
        {"backwards", 6, 0xFFFFFFFE, 1, 0, 4},
        {"past the end, not clamped", 0, 50, 0, 0, 50},
        {"before the start wraps", 0, 11, 2, 0, 0xFFFFFFFF},
        {"bad origin", 3, 1, 3, 1, 3},
        {"negative origin", 3, 1, -1, 1, 3},
    };
    const Case paged[] = {
        {"from end", 0, 4, 2, 0, 8},
        {"past allocated, not clamped", 0, 20, 0, 0, 20},
        {"forwards", 2, 5, 1, 0, 7},
        {"bad origin", 5, 0, 9, 1, 5},
    };
    const Case global[] = {
        {"from end", 0, 72, 2, 0, 3000},
        {"to the end exactly", 0, 3072, 0, 0, 3072},
        {"past the end is clamped", 0, 5000, 0, 2, 3072},
        {"one past the end from the end", 0, 0xFFFFFFFF, 2, 2, 3072},
        {"backwards", 3072, static_cast<uint32_t>(-72), 1, 0, 3000},
        {"bad origin", 7, 0, 5, 1, 7},
    };
    FLENT_MBUF* f = NewFlatBuf(Pattern(10).data(), 10);
    ASSERT_NE(f, nullptr);
    for (const Case& c : flat) {
        SCOPED_TRACE(std::string("flat: ") + c.name);
        f->pos = c.pos;
        EXPECT_EQ(f->Seek(c.offset, c.origin), c.status);
        EXPECT_EQ(f->Tell(), c.after);
    }
    FreeFlatBuf(f);
    Paged p(4, 4);
    ASSERT_TRUE(p.Write(Pattern(12)));
    for (const Case& c : paged) {
        SCOPED_TRACE(std::string("paged: ") + c.name);
        p.buf.pos = c.pos;
        EXPECT_EQ(p.buf.Seek(c.offset, c.origin), c.status);
        EXPECT_EQ(p.buf.Tell(), c.after);
    }
    Global g(3072);
    ASSERT_TRUE(g.ok);
    for (const Case& c : global) {
        SCOPED_TRACE(std::string("global: ") + c.name);
        g.buf.pos = c.pos;
        EXPECT_EQ(g.buf.Seek(c.offset, c.origin), c.status);
        EXPECT_EQ(g.buf.Tell(), c.after);
    }
}

// ---------------------------------------------------------------- flat buffer

TEST(FlatBuffer, AReadPastTheEndFailsWholeAndMovesNothing) {
    const V src = Pattern(10);
    FLENT_MBUF* f = NewFlatBuf(src.data(), 10);
    ASSERT_NE(f, nullptr);
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    f->pos = 8;
    EXPECT_FALSE(f->Read(out, 3));
    EXPECT_EQ(f->pos, 8u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_TRUE(f->Read(out, 2));
    EXPECT_EQ(f->pos, 10u);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 10);
    EXPECT_TRUE(f->Read(out, 0));  // nothing asked: succeeds even at the end
    ASSERT_EQ(f->Seek(50, 0), 0);
    EXPECT_FALSE(f->Read(out, 1));
    EXPECT_TRUE(f->Read(out, 0));
    EXPECT_EQ(f->pos, 50u);

    f->Release();
    EXPECT_EQ(f->data, nullptr);
    EXPECT_EQ(f->pos, 0u);
    EXPECT_EQ(f->size, 0u);
    EXPECT_FALSE(f->Read(out, 1));
    FreeFlatBuf(f);
}

TEST(FlatBuffer, NoMemoryForACopyGivesNoBuffer) {
    SeamGuard guard;
    const V src = Pattern(10);
    for (uint64_t nth : {1, 2}) {  // the record, then its bytes
        SCOPED_TRACE(nth);
        const uint64_t before = alloc_test::Get().outstanding;
        alloc_test::FailNth(nth);
        EXPECT_EQ(NewFlatBuf(src.data(), 10), nullptr);
        EXPECT_EQ(alloc_test::Get().outstanding, before);
    }
}

// ---------------------------------------------------------------- paged buffer

TEST(PagedBuffer, PagesAreAddedInOrderAndTheTableDoublesBeforeItsLastEntry) {
    Paged p(4, 4);
    ASSERT_TRUE(p.ok);
    const V first = Pattern(10);
    ASSERT_TRUE(p.Write(first));
    EXPECT_EQ(p.buf.allocated, 12u);
    EXPECT_EQ(p.buf.pageSlots, 4u);
    EXPECT_EQ(p.buf.pos, 10u);
    EXPECT_EQ(p.Present(), (std::vector<bool>{true, true, true, false}));

    ASSERT_TRUE(p.Write({0xA1, 0xA2, 0xA3}));  // crosses into page 3
    EXPECT_EQ(p.buf.allocated, 16u);
    EXPECT_EQ(p.buf.pageSlots, 8u);
    EXPECT_EQ(p.buf.pos, 13u);
    EXPECT_EQ(p.Present(), (std::vector<bool>{true, true, true, true, false, false, false, false}));
    V want = first;
    want.insert(want.end(), {0xA1, 0xA2, 0xA3, 0x00, 0x00, 0x00});
    EXPECT_EQ(p.Read(0, 16), want);
    EXPECT_EQ(p.buf.pos, 16u);
}

TEST(PagedBuffer, ASmallTableDoublesAtOnce) {
    struct Case {
        uint32_t slots;
        uint32_t bytes;  // written from position 0, page size 2
        uint32_t slotsAfter;
    } const cases[] = {
        {1, 1, 2},    // page 0 takes the last entry of a one-entry table
        {2, 1, 2},    // page 0 of two entries fits
        {2, 3, 4},    // page 1 takes the last of two
        {4, 6, 4},    // pages 0 to 2 fit
        {4, 7, 8},    // page 3 doubles
        {3, 10, 6},   // page 2 doubles to 6; pages 3 and 4 fit
        {3, 12, 12},  // and page 5 doubles again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slots << " slots, " << c.bytes << " bytes");
        Paged p(2, c.slots);
        ASSERT_TRUE(p.Write(Pattern(c.bytes)));
        EXPECT_EQ(p.buf.pageSlots, c.slotsAfter);
        EXPECT_EQ(p.buf.allocated, (c.bytes + 1) / 2 * 2);
        EXPECT_EQ(p.Read(0, c.bytes), Pattern(c.bytes));
    }
}

TEST(PagedBuffer, ReadsCrossPagesAndFailWholePastAllocated) {
    Paged p(3, 4);
    ASSERT_TRUE(p.Write(Pattern(8)));
    EXPECT_EQ(p.Read(1, 7), Pattern(7, 2));
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    p.buf.pos = 7;
    EXPECT_TRUE(p.buf.Read(out, 2));  // byte 8 is the zeroed rest of page 2
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 0);
    EXPECT_FALSE(p.buf.Read(out, 1));  // allocated is 9
    EXPECT_EQ(p.buf.pos, 9u);
    EXPECT_EQ(out[2], 0xEE);
}

TEST(PagedBuffer, AWriteAfterASeekPastAllocatedAddsTheMissingPagesZeroed) {
    SeamGuard guard;
    Paged p(4, 8);
    ASSERT_TRUE(p.Write(Pattern(8)));
    ASSERT_EQ(p.buf.Seek(20, 0), 0);
    const uint64_t allocsBefore = alloc_test::Get().allocations;
    ASSERT_TRUE(p.Write({0x5A}));
    EXPECT_EQ(alloc_test::Get().allocations - allocsBefore, 4u);  // pages 2, 3, 4 and 5
    EXPECT_EQ(p.buf.allocated, 24u);
    EXPECT_EQ(p.buf.pageSlots, 8u);
    EXPECT_EQ(p.buf.pos, 21u);
    V want = Pattern(8);
    want.resize(20, 0x00);
    want.push_back(0x5A);
    want.resize(24, 0x00);
    EXPECT_EQ(p.Read(0, 24), want);
}

TEST(PagedBuffer, ATableWithoutEntriesRefusesEveryWrite) {
    Paged p(4, 0);
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.Write({1}));
    EXPECT_FALSE(p.Write(Pattern(9)));
    EXPECT_TRUE(p.Write({}));  // nothing to write succeeds at once
    EXPECT_EQ(p.buf.allocated, 0u);
    EXPECT_EQ(p.buf.pos, 0u);
    uint8_t out[1];
    EXPECT_FALSE(p.buf.Read(out, 1));
}

TEST(PagedBuffer, AWriteThatFailsPartWayKeepsWhatItWrote) {
    SeamGuard guard;
    Paged p(4, 8);
    alloc_test::FailNth(3);  // pages 0 and 1 come, page 2 does not
    EXPECT_FALSE(p.Write(Pattern(10)));
    EXPECT_EQ(p.buf.pos, 8u);
    EXPECT_EQ(p.buf.allocated, 8u);
    EXPECT_EQ(p.Read(0, 8), Pattern(8));

    // A refused first page leaves the position alone.
    Paged q(4, 8);
    alloc_test::FailNth(1);
    EXPECT_FALSE(q.Write(Pattern(3)));
    EXPECT_EQ(q.buf.pos, 0u);
    EXPECT_EQ(q.buf.allocated, 0u);
}

TEST(PagedBuffer, WithoutMemoryForABiggerTableTheOldOneServesWhileItHasRoom) {
    SeamGuard guard;
    Paged p(4, 4);
    // Allocations: pages 0, 1, 2, then the bigger table (refused), then page 3.
    alloc_test::FailNth(4);
    ASSERT_TRUE(p.Write(Pattern(16)));
    EXPECT_EQ(p.buf.pageSlots, 4u);
    EXPECT_EQ(p.buf.allocated, 16u);
    // The table is full: with no bigger table the next page cannot be added.
    alloc_test::FailNth(1);
    EXPECT_FALSE(p.Write({0x77}));
    EXPECT_EQ(p.buf.pos, 16u);
    EXPECT_EQ(p.buf.pageSlots, 4u);
    // With memory again the table doubles and the write goes through.
    ASSERT_TRUE(p.Write({0x77}));
    EXPECT_EQ(p.buf.pageSlots, 8u);
    EXPECT_EQ(p.buf.allocated, 20u);
    V want = Pattern(16);
    want.push_back(0x77);
    EXPECT_EQ(p.Read(0, 17), want);
}

// Fresh storage often is storage that was just freed, with its old bytes
// still in it; a new test process starts on a heap that is still zero. Blocks
// of the page size are filled with a non-zero pattern and freed, through the
// seam (which puts a small header in front of each block) and through plain
// malloc, before the pages are added, so that a page that is not cleared
// shows the pattern.
void DirtyTheHeap(size_t size) {
    constexpr int BLOCK_COUNT = 32;
    const size_t plainSizes[] = {size, size + alignof(std::max_align_t)};
    void* blocks[3][BLOCK_COUNT];
    for (int i = 0; i < BLOCK_COUNT; ++i) {
        blocks[0][i] = Alloc(size);
        blocks[1][i] = std::malloc(plainSizes[0]);
        blocks[2][i] = std::malloc(plainSizes[1]);
        if (blocks[0][i] != nullptr) std::memset(blocks[0][i], 0xA5, size);
        for (int k = 0; k < 2; ++k) {
            if (blocks[k + 1][i] != nullptr) std::memset(blocks[k + 1][i], 0x5A, plainSizes[k]);
        }
    }
    for (int i = BLOCK_COUNT - 1; i >= 0; --i) {
        Free(blocks[0][i]);
        std::free(blocks[1][i]);
        std::free(blocks[2][i]);
    }
}

TEST(PagedBuffer, NewPagesReadAsZeroOnADirtyHeap) {
    for (uint16_t pageSize : {1, 7, 64, 1000, 4096, 40000}) {
        SCOPED_TRACE(pageSize);
        DirtyTheHeap(pageSize);
        Paged p(pageSize, 4);
        ASSERT_TRUE(p.ok);
        // Page 0 by a write at the start, pages 1 to 5 by a write after a
        // seek into page 5, the table doubling on the way.
        ASSERT_TRUE(p.Write({0x11}));
        const uint32_t last = 5u * pageSize;
        ASSERT_EQ(p.buf.Seek(last, 0), 0);
        ASSERT_TRUE(p.Write({0x22}));
        ASSERT_EQ(p.buf.allocated, 6u * pageSize);
        V want(6u * pageSize, 0x00);
        want[0] = 0x11;
        want[last] = 0x22;
        EXPECT_EQ(p.Read(0, 6u * pageSize), want);
    }
}

// ---------------------------------------------------------------- global memory

TEST(GlobalBuffer, GrowsInWholeStepsAndTheGrowthReadsAsZero) {
    struct Case {
        uint32_t capacity, pos, n, capacityAfter;
    } const cases[] = {
        {3072, 3000, 100, 6144}, {3072, 0, 7000, 9216},
        {3072, 3000, 72, 3072},  // fits exactly
        {3072, 3072, 1, 6144},   {0, 0, 1, 3072},
        {100, 50, 3122, 3172},  // steps count from the capacity there is
        {100, 50, 3123, 6244},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " at " << c.pos << " + " << c.n);
        Global g(c.capacity);
        ASSERT_TRUE(g.ok);
        g.buf.pos = c.pos;
        const V src = Pattern(c.n);
        ASSERT_TRUE(g.buf.Write(src.data(), c.n));
        EXPECT_EQ(g.buf.capacity, c.capacityAfter);
        EXPECT_EQ(g.buf.pos, c.pos + c.n);
        V want(c.capacityAfter, 0x00);
        std::copy(src.begin(), src.end(), want.begin() + c.pos);
        V got(c.capacityAfter);
        g.buf.pos = 0;
        ASSERT_TRUE(g.buf.Read(got.data(), c.capacityAfter));
        EXPECT_EQ(got, want);
    }
}

TEST(GlobalBuffer, AReadPastTheCapacityFailsButStillMoves) {
    Global g(3072);
    g.buf.pos = 3000;
    uint8_t out[100];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_FALSE(g.buf.Read(out, 100));
    EXPECT_EQ(g.buf.pos, 3100u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_FALSE(g.buf.Read(out, 0));  // the position is past the capacity
    EXPECT_EQ(g.buf.pos, 3100u);
}

TEST(GlobalBuffer, ARefusedGrowthLosesTheBlockForGood) {
    SeamGuard guard;
    Global g(3072);
    ASSERT_TRUE(g.ok);
    ASSERT_TRUE(g.buf.Write("abc", 3));
    g.buf.pos = 3070;
    alloc_test::FailNth(1);
    EXPECT_FALSE(g.buf.Write("xyz", 3));
    EXPECT_EQ(g.buf.handle, nullptr);
    EXPECT_EQ(g.buf.base, nullptr);
    uint8_t out[3];
    g.buf.pos = 0;
    EXPECT_FALSE(g.buf.Read(out, 3));
    EXPECT_FALSE(g.buf.Write("a", 1));
    EXPECT_FALSE(g.buf.Write("a", 0));
    // The capacity is the one asked for: seeks still clamp to it.
    EXPECT_EQ(g.buf.capacity, 6144u);
    EXPECT_EQ(g.buf.Seek(0, 2), 0);
    EXPECT_EQ(g.buf.pos, 6144u);
    EXPECT_EQ(g.buf.Seek(7000, 0), 2);
    EXPECT_EQ(g.buf.pos, 6144u);
}

// No check may wrap: a failed read can leave the position near 2^32, and a
// request from there must neither read nor write outside the block.
TEST(GlobalBuffer, PositionsNearTheTopOfThe32BitRangeFail) {
    Global g(3072);
    uint8_t out[0x20];
    EXPECT_FALSE(g.buf.Read(out, 0xFFFFFFF0u));
    EXPECT_EQ(g.buf.pos, 0xFFFFFFF0u);
    EXPECT_FALSE(g.buf.Read(out, 0x20));
    g.buf.pos = 0xFFFFFFF0u;
    // pos + n does not fit 32 bits: the block cannot grow to it.
    EXPECT_FALSE(g.buf.Write(out, 0x20));
    EXPECT_EQ(g.buf.handle, nullptr);
}

TEST(GlobalBuffer, ThroughAContextAClampedSeekIsAFailedSeek) {
    Global g(3072);
    FLENT_IO io;
    io.InitGlobal(&g.buf, 0, 0);
    EXPECT_EQ(io.Seek(TAG, 5000, 0), 2);
    EXPECT_TRUE(io.failed);
    EXPECT_EQ(io.Tell(TAG), 3072u);
    EXPECT_EQ(Diags(io), (std::vector<Diag>{{16, 27, TAG, 3}}));
    // Writing past the end grows the block; reading it back works.
    EXPECT_EQ(io.Seek(TAG, 3070, 0), 0);
    EXPECT_FALSE(io.failed);
    io.WriteU32(0x11223344, TAG);
    EXPECT_EQ(g.buf.capacity, 6144u);
    EXPECT_EQ(io.Seek(TAG, -4, 1), 0);
    EXPECT_EQ(io.ReadU32(TAG), 0x11223344u);
    io.Done();
    EXPECT_NE(g.buf.handle, nullptr);  // not owned by the context
}

TEST(GlobalBuffer, NoMemoryForTheFirstBlock) {
    SeamGuard guard;
    FLENT_HBUF buf;
    alloc_test::FailNth(1);
    EXPECT_FALSE(InitGlobalBuf(&buf, 3072));
    EXPECT_EQ(buf.handle, nullptr);
    EXPECT_EQ(buf.capacity, 0u);
    EXPECT_FALSE(buf.Write("a", 1));
    ReleaseGlobalBuf(&buf);
}

// ---------------------------------------------------------------- caller stream

TEST(CallerStream, FailuresArriveAsTheContextsRecords) {
    FakeUserStream user;
    user.bytes = {0x01, 0x02, 0x03};
    FLENT_IO io;
    io.InitUser(&user, 0, 0);
    user.pos = 1;
    EXPECT_EQ(io.Tell(TAG), 1u);
    EXPECT_EQ(io.ReadU16(TAG), 0x0302);
    EXPECT_EQ(io.ReadU16(TAG), 0);  // nothing left: all or nothing, so quiet
    EXPECT_TRUE(Diags(io).empty());

    EXPECT_EQ(io.Seek(TAG, -3, 2), 0);  // offset and origin passed as they are
    EXPECT_EQ(user.lastSeekOffset, -3);
    EXPECT_EQ(user.lastSeekOrigin, 2);
    EXPECT_FALSE(io.failed);
    EXPECT_EQ(user.pos, 0u);

    user.forceTell = true;
    user.tellResult = 0xFFFFFFFF;
    EXPECT_EQ(io.Tell(TAG), 0xFFFFFFFFu);
    EXPECT_TRUE(io.failed);
    user.seekStatus = 9;
    EXPECT_EQ(io.Seek(TAG, 1, 0), 9);
    EXPECT_EQ(Diags(io), (std::vector<Diag>{{16, 28, TAG, 4}, {16, 27, TAG, 3}}));
    EXPECT_EQ(user.reservedCalls, 0);
    io.Done();
}

// ---------------------------------------------------------------- what is left

TEST(Remaining, EachBackEndSaysWhatItCanStillDeliver) {
    const V bytes = Pattern(10);
    {
        FLENT_IO io;
        io.InitFlat(NewFlatBuf(bytes.data(), 10), 0, 0);
        uint64_t left = 99;
        io.flatBuf->pos = 4;
        EXPECT_TRUE(io.Remaining(&left));
        EXPECT_EQ(left, 6u);
        io.flatBuf->pos = 40;
        EXPECT_TRUE(io.Remaining(&left));
        EXPECT_EQ(left, 0u);
        io.Done();
    }
    {
        Paged p(4, 4);
        ASSERT_TRUE(p.Write(bytes));  // 12 allocated
        FLENT_IO io;
        io.InitPaged(&p.buf, 0, 0);
        uint64_t left = 99;
        p.buf.pos = 3;
        EXPECT_TRUE(io.Remaining(&left));
        EXPECT_EQ(left, 9u);
        io.Done();
    }
    {
        Global g(3072);
        FLENT_IO io;
        io.InitGlobal(&g.buf, 0, 0);
        uint64_t left = 99;
        g.buf.pos = 3000;
        EXPECT_TRUE(io.Remaining(&left));
        EXPECT_EQ(left, 72u);
        ReleaseGlobalBuf(&g.buf);
        EXPECT_TRUE(io.Remaining(&left));
        EXPECT_EQ(left, 0u);
        io.Done();
    }
    {
        FakeUserStream user;
        FLENT_IO io;
        io.InitUser(&user, 0, 0);
        uint64_t left = 99;
        EXPECT_FALSE(io.Remaining(&left));
        io.Done();
    }
    {
        test::FileStream s(bytes);
        uint64_t left = 99;
        std::fseek(s.file, 7, SEEK_SET);
        EXPECT_TRUE(s.io.Remaining(&left));
        EXPECT_EQ(left, 3u);
    }
}

}  // namespace
}  // namespace flent
