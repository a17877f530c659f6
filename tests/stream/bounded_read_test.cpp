// SPDX-License-Identifier: Apache-2.0
// Bounded reads: what they deliver matches a plain read of the full size, and
// the storage they hold is measured through the allocation seam.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "stream/bounded_read.h"
#include "tests/entries_helpers.h"
#include "tests/stream_helpers.h"

namespace flent {
namespace {

using test::Bytes;
using test::Diag;
using test::Diags;
using test::FileStream;
using test::PatternByte;
using test::SeamGuard;
using test::ServedStream;
using Diags_ = std::vector<Diag>;

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint16_t CTX = 321;

std::vector<uint8_t> PatternBytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = PatternByte(i);
    return v;
}

bool HoldsPattern(const void* data, uint64_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint64_t i = 0; i < n; ++i) {
        if (p[i] != PatternByte(i)) return false;
    }
    return true;
}

bool AllZero(const void* data, uint64_t from, uint64_t to) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint64_t i = from; i < to; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------- bytes

TEST(ReadBytesBounded, HugeRequestFromSmallFileHoldsOnlyTheFile) {
    FileStream s(PatternBytes(100));
    SeamGuard guard;
    const BoundedBytes r = ReadBytesBounded(s.io, 400 * MiB);
    ASSERT_FALSE(r.noMemory);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.delivered, 100u);
    EXPECT_TRUE(HoldsPattern(r.data, 100));
    EXPECT_EQ(std::ftell(s.file), 100);  // as one fread of the whole request
    EXPECT_LE(alloc_test::Get().largest, 100u);
    EXPECT_LE(alloc_test::Get().peak, 100u);
    Free(r.data);
    EXPECT_FALSE(s.io.failed);
    EXPECT_EQ(Diags(s.io), Diags_{});
}

TEST(ReadBytesBounded, HugeRequestFromFlatBufferHoldsNothingAndMovesNothing) {
    const std::vector<uint8_t> bytes = PatternBytes(100);
    FLENT_IO io{};
    io.InitFlat(NewFlatBuf(bytes.data(), 100), 0, 0);
    ASSERT_NE(io.flatBuf, nullptr);
    {
        SeamGuard guard;
        const BoundedBytes r = ReadBytesBounded(io, 400 * MiB);
        ASSERT_FALSE(r.noMemory);
        EXPECT_EQ(r.delivered, 0u);
        EXPECT_LE(alloc_test::Get().largest, 1u);
        EXPECT_EQ(io.flatBuf->pos, 0u);
        Free(r.data);
    }
    io.Done();
}

// On every all-or-nothing back-end a request that cannot be met has the
// position effect of one plain read of the whole request.
TEST(ReadBytesBounded, RequestBeyondMemoryBackEndActsLikeOnePlainRead) {
    constexpr uint64_t n = 1 * MiB;
    const std::vector<uint8_t> bytes = PatternBytes(100);
    auto plainBuf = std::make_unique<uint8_t[]>(n);
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        FLENT_PGBUF pages[2];
        FLENT_HBUF globals[2];
        FLENT_IO io[2] = {};
        for (int k = 0; k < 2; ++k) {
            if (kind == 0) {
                io[k].InitFlat(NewFlatBuf(bytes.data(), 100), 0, 0);
            } else if (kind == 1) {
                ASSERT_TRUE(InitPagedBuf(&pages[k], 64, 4));
                ASSERT_TRUE(pages[k].Write(bytes.data(), 100));
                pages[k].pos = 0;
                io[k].InitPaged(&pages[k], 0, 0);
            } else {
                ASSERT_TRUE(InitGlobalBuf(&globals[k], 100));
                ASSERT_TRUE(globals[k].Write(bytes.data(), 100));
                globals[k].pos = 0;
                io[k].InitGlobal(&globals[k], 0, 0);
            }
            ASSERT_EQ(io[k].ReadBytes(plainBuf.get(), 10), 10u);  // stand inside the data
        }
        alloc_test::Reset();
        const BoundedBytes r = ReadBytesBounded(io[0], n);
        EXPECT_LE(alloc_test::Get().largest, 1u);
        const uint64_t plain = io[1].ReadBytes(plainBuf.get(), n);
        ASSERT_FALSE(r.noMemory);
        EXPECT_EQ(r.delivered, plain);
        EXPECT_EQ(r.delivered, 0u);
        EXPECT_EQ(io[0].Tell(0), io[1].Tell(0));
        Free(r.data);
        for (int k = 0; k < 2; ++k) {
            io[k].Done();
            if (kind == 1) ReleasePagedBuf(&pages[k]);
            if (kind == 2) ReleaseGlobalBuf(&globals[k]);
        }
    }
}

TEST(ReadBytesBounded, RequestTheStreamCanMeetIsOneAllocationOfItsSize) {
    struct Case {
        const char* name;
        uint64_t n;
        size_t fileSize;
    } cases[] = {
        {"small, whole", 1000, 1000},
        {"at the threshold", BOUNDED_READ_THRESHOLD, BOUNDED_READ_THRESHOLD + 5},
        {"large, whole", MiB + 3, MiB + 3},
        {"large, more in the file", MiB, MiB + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileStream s(PatternBytes(c.fileSize));
        SeamGuard guard;
        const BoundedBytes r = ReadBytesBounded(s.io, c.n);
        ASSERT_FALSE(r.noMemory);
        EXPECT_EQ(r.delivered, c.n);
        EXPECT_TRUE(HoldsPattern(r.data, c.n));
        EXPECT_EQ(alloc_test::Get().allocations, 1u);
        EXPECT_EQ(alloc_test::Get().largest, c.n);
        EXPECT_EQ(static_cast<uint64_t>(std::ftell(s.file)), c.n);
        Free(r.data);
    }
}

TEST(ReadBytesBounded, SmallRequestAllocatesItsSizeAndZeroesWhatDidNotArrive) {
    FileStream s(PatternBytes(30));
    SeamGuard guard;
    const BoundedBytes r = ReadBytesBounded(s.io, 200);
    ASSERT_FALSE(r.noMemory);
    EXPECT_EQ(r.delivered, 30u);
    EXPECT_EQ(alloc_test::Get().largest, 200u);
    EXPECT_TRUE(HoldsPattern(r.data, 30));
    EXPECT_TRUE(AllZero(r.data, 30, 200));
    Free(r.data);
}

// A caller stream cannot tell its length: storage grows only after bytes
// arrived, so a huge claim costs a small multiple of what was delivered.
TEST(ReadBytesBounded, UnknownLengthGrowsOnlyAsBytesArrive) {
    {
        ServedStream user({}, 200000);
        FLENT_IO io{};
        io.InitUser(&user, 0, 0);
        SeamGuard guard;
        const BoundedBytes r = ReadBytesBounded(io, 400 * MiB);
        ASSERT_FALSE(r.noMemory);
        EXPECT_GT(r.delivered, 0u);
        EXPECT_LT(r.delivered, 200000u);  // the stream's reads are all or nothing
        EXPECT_TRUE(HoldsPattern(r.data, r.delivered));
        EXPECT_LE(alloc_test::Get().peak, 4 * 200000u);
        Free(r.data);
        io.Done();
    }
    {
        ServedStream user({}, 300000);
        FLENT_IO io{};
        io.InitUser(&user, 0, 0);
        SeamGuard guard;
        const BoundedBytes r = ReadBytesBounded(io, 300000);
        ASSERT_FALSE(r.noMemory);
        EXPECT_EQ(r.delivered, 300000u);
        EXPECT_TRUE(HoldsPattern(r.data, 300000));
        EXPECT_EQ(user.pos, 300000u);
        EXPECT_LE(alloc_test::Get().largest, 300000u);
        Free(r.data);
        io.Done();
    }
}

TEST(ReadBytesBounded, NoStorageReadsNothingAndHoldsNothing) {
    for (uint64_t n : {uint64_t{100}, 2 * MiB}) {
        SCOPED_TRACE(n);
        FileStream s(PatternBytes(5000));
        SeamGuard guard;
        alloc_test::FailNth(1);
        const BoundedBytes r = ReadBytesBounded(s.io, n);
        EXPECT_TRUE(r.noMemory);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.delivered, 0u);
        EXPECT_EQ(std::ftell(s.file), 0);
        EXPECT_EQ(alloc_test::Get().outstanding, 0u);
    }
    // A later growth that fails gives up the storage too.
    ServedStream user({}, 300000);
    FLENT_IO io{};
    io.InitUser(&user, 0, 0);
    SeamGuard guard;
    alloc_test::FailNth(2);
    const BoundedBytes r = ReadBytesBounded(io, 300000);
    EXPECT_TRUE(r.noMemory);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
    io.Done();
}

// ---------------------------------------------------------------- text

// Each back-end twice: one context for the bounded read, one for ReadText
// into full-size storage. Both must agree on everything observable.
struct Twin {
    explicit Twin(int kind, const std::vector<uint8_t>& bytes) : kind(kind) {
        for (int k = 0; k < 2; ++k) {
            if (kind == 0) {
                files[k] = test::TempFileWith(bytes);
                io[k].Init(files[k], 0, 0);
            } else if (kind == 1) {
                io[k].InitFlat(NewFlatBuf(bytes.data(), static_cast<uint32_t>(bytes.size())), 0, 0);
            } else {
                users[k] = std::make_unique<ServedStream>(bytes, bytes.size());
                io[k].InitUser(users[k].get(), 0, 0);
            }
        }
    }
    ~Twin() {
        for (int k = 0; k < 2; ++k) {
            io[k].Done();
            if (files[k] != nullptr) std::fclose(files[k]);
        }
    }
    int kind;
    FLENT_IO io[2] = {};
    FILE* files[2] = {nullptr, nullptr};
    std::unique_ptr<ServedStream> users[2];
};

TEST(ReadTextBounded, AgreesWithReadTextOnEveryBackEnd) {
    const struct {
        uint32_t n;
        size_t available;
    } cases[] = {
        {100, 0},       {100, 60},      {100, 100},     {2500, 2100},     {2500, 1500},
        {70000, 0},     {70000, 1},     {70000, 1023},  {70000, 1024},    {70000, 1500},
        {70000, 69999}, {70000, 70000}, {70000, 90000}, {200000, 150000}, {200000, 200000},
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "back-end " << kind << ", n " << c.n << ", available " << c.available);
            Twin t(kind, PatternBytes(c.available));
            const BoundedText r = ReadTextBounded(t.io[0], c.n, CTX);
            ASSERT_FALSE(r.noMemory);
            ASSERT_NE(r.data, nullptr);

            std::vector<char> plain(c.n + 1u);
            const uint32_t plainShort = t.io[1].ReadText(plain.data(), c.n, CTX);
            EXPECT_EQ(r.shortfall, plainShort);
            const uint32_t kept = c.n - r.shortfall;
            EXPECT_EQ(std::memcmp(r.data, plain.data(), kept + 1u), 0);
            EXPECT_EQ(t.io[0].failed, t.io[1].failed);
            EXPECT_EQ(Diags(t.io[0]), Diags(t.io[1]));
            EXPECT_EQ(t.io[0].Tell(0), t.io[1].Tell(0));
            EXPECT_EQ(r.data[kept], '\0');
            Free(r.data);
        }
    }
}

// Streams that end around the threshold, where the storage held first is
// 65,536 bytes for a caller stream and what is left plus the terminator for a
// file: the last chunk read in place must still leave room for the
// terminator. A file delivers the bytes it has, with a zero at the start of a
// full chunk that came short; a caller stream only whole chunks.
TEST(ReadTextBounded, StreamsEndingAtTheThresholdKeepTheTerminatorInside) {
    constexpr uint32_t NO_ZERO = UINT32_MAX;
    // A claim of 70,000 is 68 chunks and 368 bytes: a stream that ends first
    // ends in a full chunk (13); one of 65,537 ends in its last byte (14).
    const struct Case {
        int kind;  // 0 a file, 2 a caller stream (as in Twin)
        size_t size;
        uint32_t n;
        uint32_t kept;
        uint32_t zeroAt;  // a zero in the middle of the kept bytes
        uint16_t code;    // the short read's diagnostic, 0 for none
    } cases[] = {
        {2, 65535, 70000, 64512, NO_ZERO, 13}, {2, 65536, 70000, 65536, NO_ZERO, 13},
        {2, 65537, 70000, 65536, NO_ZERO, 13}, {2, 65536, 65537, 65536, NO_ZERO, 14},
        {2, 65537, 65537, 65537, NO_ZERO, 0},  {0, 65535, 70000, 65535, 64512, 13},
        {0, 65536, 70000, 65536, NO_ZERO, 13}, {0, 65537, 70000, 65537, 65536, 13},
        {0, 65536, 65537, 65536, NO_ZERO, 14}, {0, 65537, 65537, 65537, NO_ZERO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == 0 ? "file" : "caller stream") << " of "
                                        << c.size << ", claim " << c.n);
        Twin t(c.kind, PatternBytes(c.size));
        SeamGuard guard;
        const BoundedText r = ReadTextBounded(t.io[0], c.n, CTX);
        ASSERT_FALSE(r.noMemory);
        ASSERT_NE(r.data, nullptr);
        EXPECT_EQ(r.shortfall, c.n - c.kept);
        const Diags_ diags = c.code == 0 ? Diags_{} : Diags_{{16, c.code, CTX, 2}};
        EXPECT_EQ(Diags(t.io[0]), diags);
        EXPECT_EQ(t.io[0].failed, c.code != 0);
        EXPECT_EQ(t.io[0].Tell(0), c.kind == 0 ? c.size : c.kept);
        for (uint32_t i = 0; i < c.kept; ++i) {
            const uint8_t want = i == c.zeroAt ? 0 : PatternByte(i);
            ASSERT_EQ(static_cast<uint8_t>(r.data[i]), want) << i;
        }

        // The storage only grows and nothing else the read takes is as large,
        // so the largest request is the storage held; freeing it gives back
        // as much.
        const uint64_t held = alloc_test::Get().largest;
        ASSERT_LT(c.kept, held);
        EXPECT_EQ(r.data[c.kept], '\0');
        if (c.kind == 0) {
            EXPECT_LE(held, c.size + 1u);
        }
        const uint64_t before = alloc_test::Get().outstanding;
        Free(r.data);
        EXPECT_EQ(before - alloc_test::Get().outstanding, held);
    }
}

// A claim of 2^28 - 1 bytes over 3000: a file delivers part of the third
// chunk, a flat buffer only whole chunks; storage never exceeds the 3000.
TEST(ReadTextBounded, HugeClaimHoldsOnlyWhatTheBackEndHolds) {
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        Twin t(kind, PatternBytes(3000));
        SeamGuard guard;
        const BoundedText r = ReadTextBounded(t.io[0], 0x0FFFFFFF, CTX);
        ASSERT_FALSE(r.noMemory);
        const uint32_t delivered = kind == 0 ? 3000 : 2048;
        EXPECT_EQ(r.shortfall, 0x0FFFFFFFu - delivered);
        EXPECT_EQ(Diags(t.io[0]), (Diags_{{16, 13, CTX, 2}}));
        EXPECT_TRUE(HoldsPattern(r.data, 2048));
        EXPECT_EQ(r.data[2048], '\0');  // the start of the short chunk
        for (uint32_t i = 2049; i < delivered; ++i) {
            ASSERT_EQ(static_cast<uint8_t>(r.data[i]), PatternByte(i)) << i;
        }
        EXPECT_EQ(r.data[delivered], '\0');
        EXPECT_EQ(alloc_test::Get().allocations, 2u);  // the storage and the record
        EXPECT_LE(alloc_test::Get().largest, 3001u);
        Free(r.data);
    }
}

TEST(ReadTextBounded, UnknownLengthHoldsAMultipleOfWhatArrived) {
    ServedStream user({}, 100000);
    FLENT_IO io{};
    io.InitUser(&user, 0, 0);
    {
        SeamGuard guard;
        const BoundedText r = ReadTextBounded(io, 0x0FFFFFFF, CTX);
        ASSERT_FALSE(r.noMemory);
        const uint32_t delivered = 97 * 1024;  // the 98th chunk is all or nothing
        EXPECT_EQ(r.shortfall, 0x0FFFFFFFu - delivered);
        EXPECT_TRUE(HoldsPattern(r.data, delivered));
        EXPECT_EQ(r.data[delivered], '\0');
        EXPECT_EQ(Diags(io), (Diags_{{16, 13, CTX, 2}}));
        EXPECT_TRUE(io.failed);
        EXPECT_LE(alloc_test::Get().peak, 4u * delivered);
        for (uint32_t size : user.reads)
            ASSERT_EQ(size, 1024u);
        EXPECT_EQ(user.reads.size(), 98u);
        Free(r.data);
    }
    io.Done();
}

TEST(ReadTextBounded, FailedGrowthGivesUpWithoutReport) {
    ServedStream user({}, 200000);
    FLENT_IO io{};
    io.InitUser(&user, 0, 0);
    SeamGuard guard;
    alloc_test::FailNth(2);
    const BoundedText r = ReadTextBounded(io, 150000, CTX);
    EXPECT_TRUE(r.noMemory);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_FALSE(io.failed);
    EXPECT_EQ(Diags(io), Diags_{});
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);

    alloc_test::Reset();
    alloc_test::FailNth(1);
    const BoundedText first = ReadTextBounded(io, 150000, CTX);
    EXPECT_TRUE(first.noMemory);
    EXPECT_EQ(first.data, nullptr);
    io.Done();
}

}  // namespace
}  // namespace flent
