// SPDX-License-Identifier: Apache-2.0
// The allocation seam: what its test hooks refuse and count, and what the
// stream context does when a diagnostic record cannot be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/alloc.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"
#include "tests/stream_helpers.h"

namespace flent {
namespace {

using test::Diag;
using test::Diags;
using test::SeamGuard;

// Tries `calls` allocations in a row; true where one was refused.
std::vector<bool> Refusals(int calls) {
    std::vector<bool> refused;
    std::vector<void*> held;
    for (int i = 0; i < calls; ++i) {
        void* p = Alloc(8);
        refused.push_back(p == nullptr);
        held.push_back(p);
    }
    for (void* p : held)
        Free(p);
    return refused;
}

TEST(Seam, FailNthRefusesExactlyThatOneCall) {
    SeamGuard guard;
    struct Case {
        uint64_t n;
        std::vector<bool> refused;
    } const cases[] = {
        {0, {false, false, false, false}},
        {1, {true, false, false, false}},
        {3, {false, false, true, false}},
        {5, {false, false, false, false}},  // not reached within four calls
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        alloc_test::Reset();
        alloc_test::FailNth(c.n);
        EXPECT_EQ(Refusals(4), c.refused);
    }
    // Arming again replaces the earlier countdown; FailNth(0) disarms.
    alloc_test::FailNth(1);
    alloc_test::FailNth(2);
    EXPECT_EQ(Refusals(3), (std::vector<bool>{false, true, false}));
    alloc_test::FailNth(1);
    alloc_test::FailNth(0);
    EXPECT_EQ(Refusals(2), (std::vector<bool>{false, false}));
}

TEST(Seam, FailFromRefusesEveryCallUntilReset) {
    SeamGuard guard;
    alloc_test::FailFrom(2);
    EXPECT_EQ(Refusals(5), (std::vector<bool>{false, true, true, true, true}));
    EXPECT_EQ(alloc_test::Get().failures, 4u);
    alloc_test::Reset();
    EXPECT_EQ(Refusals(2), (std::vector<bool>{false, false}));
    alloc_test::FailFrom(0);
    EXPECT_EQ(Refusals(2), (std::vector<bool>{false, false}));
}

TEST(Seam, EveryEntryPointIsSubjectToTheHooks) {
    SeamGuard guard;
    alloc_test::FailFrom(1);
    EXPECT_EQ(Alloc(4), nullptr);
    EXPECT_EQ(AllocZeroed(4), nullptr);
    EXPECT_EQ(Realloc(nullptr, 4), nullptr);
    EXPECT_FALSE(AllocAllowed(4));
    struct Obj {
        explicit Obj(int* c) { ++*c; }
        int x = 0;
    };
    int constructed = 0;
    EXPECT_EQ(New<Obj>(&constructed), nullptr);
    EXPECT_EQ(constructed, 0);
    EXPECT_EQ(alloc_test::Get().failures, 5u);
    EXPECT_EQ(alloc_test::Get().allocations, 0u);
}

TEST(Seam, CountsAllocationsBytesAndTheLargestRequest) {
    SeamGuard guard;
    const uint64_t base = alloc_test::Get().outstanding;
    void* a = Alloc(100);
    void* b = AllocZeroed(50);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(alloc_test::Get().outstanding, base + 150);
    a = Realloc(a, 300);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(alloc_test::Get().outstanding, base + 350);
    Free(b);
    Free(a);
    Free(nullptr);
    const alloc_test::Stats st = alloc_test::Get();
    EXPECT_EQ(st.outstanding, base);
    EXPECT_EQ(st.peak, base + 350);
    EXPECT_EQ(st.allocations, 3u);
    EXPECT_EQ(st.largest, 300u);
    EXPECT_EQ(st.failures, 0u);
}

TEST(Seam, StorageKeepsItsPromises) {
    SeamGuard guard;
    // Zero bytes give distinct usable pointers.
    void* z1 = Alloc(0);
    void* z2 = Alloc(0);
    ASSERT_NE(z1, nullptr);
    ASSERT_NE(z2, nullptr);
    EXPECT_NE(z1, z2);
    Free(z1);
    Free(z2);

    auto* zeroed = static_cast<uint8_t*>(AllocZeroed(64));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(zeroed[i], 0) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % alignof(std::max_align_t), 0u);

    // A refused reallocation leaves the old storage as it was.
    std::memset(zeroed, 0x5C, 64);
    alloc_test::FailNth(1);
    EXPECT_EQ(Realloc(zeroed, 1 << 20), nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(zeroed[i], 0x5C) << i;
    auto* grown = static_cast<uint8_t*>(Realloc(zeroed, 128));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(grown[i], 0x5C) << i;
    Free(grown);

    // A request no size can hold fails instead of wrapping.
    EXPECT_EQ(Alloc(SIZE_MAX), nullptr);
    EXPECT_EQ(Alloc(SIZE_MAX - 8), nullptr);
}

// ---------------------------------------------------------------- diagnostics without memory

TEST(DroppedDiagnostic, OnlyTheHighestSeverityRemembersIt) {
    SeamGuard guard;
    FLENT_IO io;
    io.Init(nullptr, 0, 0);
    alloc_test::FailNth(1);
    io.AddError(SEV_ERROR, DIAG_TOO_LARGE, 7, 8);  // the very first record
    EXPECT_EQ(io.errFirst, nullptr);
    EXPECT_EQ(io.errLast, nullptr);
    EXPECT_EQ(io.maxSeverity, 16);
    EXPECT_FALSE(io.failed);

    io.AddError(SEV_WARNING, DIAG_USER_BYTE_REPEATED, 1, 0);
    alloc_test::FailNth(1);
    io.AddError(SEV_SKIPPED, DIAG_UNKNOWN_SUBCODE, 9, 1);
    io.AddError(SEV_WARNING, DIAG_BLOCK_NUMBER_REPEATED, 2, 0);
    EXPECT_EQ(Diags(io), (std::vector<Diag>{{4, 1, 1, 0}, {4, 2, 2, 0}}));
    EXPECT_EQ(io.errLast->code, 2);
    io.Done();
}

TEST(DroppedDiagnostic, AFailingPrimitiveStillSetsTheFlag) {
    SeamGuard guard;
    test::FileStream s(test::Bytes().Raw({0x01, 0x02}));
    alloc_test::FailNth(1);
    EXPECT_EQ(s.io.ReadU32(5), 0u);
    EXPECT_TRUE(s.io.failed);
    EXPECT_TRUE(Diags(s.io).empty());
    EXPECT_EQ(s.io.maxSeverity, 16);
}

// ---------------------------------------------------------------- the table

TEST(DiagnosticTable, RowsAreOrderedAndTheFlagFollowsTheSeverity) {
    uint32_t count = 0;
    const DiagInfo* rows = DiagTable(&count);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const DiagInfo& r = rows[i];
        SCOPED_TRACE(r.name);
        if (i > 0) {
            EXPECT_LE(rows[i - 1].code, r.code);
        }
        EXPECT_TRUE(r.severity == 4 || r.severity == 8 || r.severity == 16);
        // Warnings and passed-over content never stop a stream; of the
        // errors only a repeated tag, a string too big for a paged buffer
        // and an entry cut to fit its field leave the flag alone.
        const bool stops = r.severity == 16 && r.code != 29 && r.code != 40 && r.code != 44;
        EXPECT_EQ(r.setsFailure, stops);
        EXPECT_EQ(FindDiag(r.severity, r.code), &r);
    }
    // Every pair the engine raises has its row.
    std::vector<std::pair<uint16_t, uint16_t>> raised = {{4, 1},  {4, 2},  {4, 3}, {4, 23},
                                                         {4, 42}, {4, 78}, {8, 5}};
    for (uint16_t code : {7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 23, 24, 25}) {
        raised.push_back({16, code});
    }
    for (uint16_t code = 27; code <= 41; ++code)
        raised.push_back({16, code});
    raised.push_back({16, 43});
    raised.push_back({16, 44});
    raised.push_back({16, 45});
    EXPECT_EQ(count, raised.size());
    for (const auto& [severity, code] : raised) {
        EXPECT_NE(FindDiag(severity, code), nullptr) << severity << "/" << code;
    }
    // Code 23 is both a warning and an error.
    ASSERT_NE(FindDiag(4, 23), nullptr);
    ASSERT_NE(FindDiag(16, 23), nullptr);
    EXPECT_NE(FindDiag(4, 23), FindDiag(16, 23));
    EXPECT_EQ(FindDiag(16, 4), nullptr);
    EXPECT_EQ(FindDiag(8, 7), nullptr);
    EXPECT_STREQ(DiagMessage(16, 99), "unknown diagnostic");
}

}  // namespace
}  // namespace flent
