// SPDX-License-Identifier: Apache-2.0
// The stream context's primitives over real stdio files and over the memory
// back-ends: main paths, failure records, the life of the failure flag,
// chunked text reads, diagnostics bookkeeping and back-end dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "stream/backends.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"
#include "tests/stream/fake_user_stream.h"
#include "tests/stream_helpers.h"
#include "tests/temp_dir_helpers.h"

namespace flent {
namespace {

using test::Bytes;
using test::Diag;
using test::Diags;
using test::FakeUserStream;
using test::FileStream;

constexpr uint16_t TAG = 0xBEEF;  // every bit of arg1 must survive

// A context bound to a flat buffer holding `bytes`; the context owns it.
struct FlatStream {
    explicit FlatStream(const std::vector<uint8_t>& bytes, uint16_t variant = 0) {
        io.InitFlat(NewFlatBuf(bytes.data(), static_cast<uint32_t>(bytes.size())), 0, variant);
    }
    ~FlatStream() { io.Done(); }
    FLENT_IO io;
};

// Bytes 1..n with no zero among them, so zero-filled room stands out.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(1 + i % 251);
    return v;
}

// ---------------------------------------------------------------- Init / Done

TEST(Init, SetsEveryFieldAndBindsTheFileOnly) {
    FLENT_IO io;
    std::memset(static_cast<void*>(&io), 0xA5, sizeof io);  // as storage of old garbage
    FILE* f = test::TempFileWith({});
    io.Init(f, 0x11223344, 0xFFFF);
    EXPECT_EQ(io.maxSeverity, 0);
    EXPECT_EQ(io.variant, 0xFFFF);
    EXPECT_EQ(io.errFirst, nullptr);
    EXPECT_EQ(io.errLast, nullptr);
    EXPECT_EQ(io.key, 0x11223344u);
    for (uint32_t w : io.headerWords)
        EXPECT_EQ(w, 0u);
    EXPECT_FALSE(io.failed);
    EXPECT_EQ(io.file, f);
    EXPECT_EQ(io.pageBuf, nullptr);
    EXPECT_EQ(io.globalBuf, nullptr);
    EXPECT_EQ(io.userStream, nullptr);
    EXPECT_EQ(io.flatBuf, nullptr);
    EXPECT_EQ(io.blobPos, -1);
    EXPECT_EQ(io.blobForm, 0u);
    io.Done();
    // Done leaves the file open: the caller closes it.
    EXPECT_EQ(std::fputc('x', f), 'x');
    std::fclose(f);
}

TEST(Done, FreesDiagnosticsAndTheOwnedFlatBuffer) {
    test::SeamGuard guard;
    const uint64_t before = alloc_test::Get().outstanding;
    FLENT_IO io;
    const uint8_t bytes[3] = {1, 2, 3};
    io.InitFlat(NewFlatBuf(bytes, 3), 0, 0);
    io.AddError(SEV_ERROR, DIAG_SEEK, 1, 2);
    io.AddError(SEV_WARNING, DIAG_USER_BYTE_REPEATED, 3, 4);
    EXPECT_GT(alloc_test::Get().outstanding, before);
    io.Done();
    EXPECT_EQ(io.errFirst, nullptr);
    EXPECT_EQ(io.errLast, nullptr);
    EXPECT_EQ(io.flatBuf, nullptr);
    EXPECT_EQ(alloc_test::Get().outstanding, before);
    io.Done();  // a second Done finds nothing left to free
}

// ---------------------------------------------------------------- ReadU16 / ReadU32

struct WordReadCase {
    const char* name;
    int width;                   // 2: ReadU16, 4: ReadU32
    bool flat;                   // flat buffer instead of a file
    std::vector<uint8_t> bytes;  // what the stream holds
    uint32_t value;              // expected result
    bool failed;                 // expected flag afterwards
    std::vector<Diag> diags;     // expected records
};

TEST(ReadWord, ValuesShortReadsAndTheirRecords) {
    const WordReadCase cases[] = {
        {"u16 whole", 2, false, {0x34, 0x12}, 0x1234, false, {}},
        {"u16 top bit", 2, false, {0xFF, 0xFE, 0x00}, 0xFEFF, false, {}},
        {"u16 nothing left", 2, false, {}, 0, true, {}},
        {"u16 one byte", 2, false, {0x34}, 0, true, {{16, 11, TAG, 2}}},
        {"u32 whole", 4, false, {0x78, 0x56, 0x34, 0x12}, 0x12345678, false, {}},
        {"u32 high bytes", 4, false, {0x01, 0x00, 0x00, 0x80, 0x55}, 0x80000001, false, {}},
        {"u32 nothing left", 4, false, {}, 0, true, {}},
        {"u32 one byte", 4, false, {0x78}, 0, true, {{16, 12, TAG, 2}}},
        {"u32 two bytes", 4, false, {0x78, 0x56}, 0, true, {{16, 12, TAG, 2}}},
        {"u32 three bytes", 4, false, {0x78, 0x56, 0x34}, 0, true, {{16, 12, TAG, 2}}},
        // A memory back-end delivers all or nothing, so a short word is quiet.
        {"flat u16 one byte", 2, true, {0x34}, 0, true, {}},
        {"flat u32 two bytes", 4, true, {0x78, 0x56}, 0, true, {}},
        {"flat u32 whole", 4, true, {0x78, 0x56, 0x34, 0x12}, 0x12345678, false, {}},
    };
    for (const WordReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](FLENT_IO& io) {
            const uint32_t got = c.width == 2 ? io.ReadU16(TAG) : io.ReadU32(TAG);
            EXPECT_EQ(got, c.value);
            EXPECT_EQ(io.failed, c.failed);
            EXPECT_EQ(Diags(io), c.diags);
            EXPECT_EQ(io.maxSeverity, c.diags.empty() ? 0 : 16);
        };
        if (c.flat) {
            FlatStream s(c.bytes);
            run(s.io);
        } else {
            FileStream s(c.bytes);
            run(s.io);
        }
    }
}

TEST(ReadWord, ReadsNothingWhileTheFlagIsSet) {
    FileStream s(Bytes().U16(0x1234).U32(0xAABBCCDD));
    s.io.failed = true;
    EXPECT_EQ(s.io.ReadU16(TAG), 0);
    EXPECT_EQ(s.io.ReadU32(TAG), 0u);
    EXPECT_EQ(std::ftell(s.file), 0);
    EXPECT_TRUE(Diags(s.io).empty());
}

// ---------------------------------------------------------------- the failure flag

TEST(FailureFlag, SetByAFailureStickyAndClearedOnlyByARealSeek) {
    FileStream s(Bytes().U16(0x1111).U16(0x2222).U16(0x3333).U16(0x4444));
    FLENT_IO& io = s.io;
    ASSERT_EQ(io.Seek(TAG, 7, 0), 0);
    EXPECT_EQ(io.ReadU16(TAG), 0);  // one byte left
    EXPECT_TRUE(io.failed);
    ASSERT_EQ(io.Seek(TAG, 0, 1), 0);  // the no-op form keeps the flag
    EXPECT_TRUE(io.failed);
    ASSERT_EQ(io.Seek(TAG, 0, 0), 0);
    EXPECT_FALSE(io.failed);
    EXPECT_EQ(io.ReadU16(TAG), 0x1111);

    io.failed = true;
    EXPECT_EQ(io.ReadU16(TAG), 0);  // sticky: data is there but not read
    io.WriteU16(0xFFFF, TAG);       // and writes do nothing
    EXPECT_EQ(io.Tell(TAG), 2u);
    EXPECT_EQ(io.Seek(TAG, 2, 1), 0);  // by 2 from here: clears and moves
    EXPECT_FALSE(io.failed);
    EXPECT_EQ(io.ReadU16(TAG), 0x3333);

    // A failing seek clears the flag first, then sets it again with code 27.
    EXPECT_NE(io.Seek(TAG, -100, 1), 0);
    EXPECT_TRUE(io.failed);
    EXPECT_EQ(Diags(io), (std::vector<Diag>{{16, 11, TAG, 2}, {16, 27, TAG, 3}}));
    EXPECT_EQ(s.Contents(), Bytes().U16(0x1111).U16(0x2222).U16(0x3333).U16(0x4444).v);
}

TEST(FailureFlag, NoOpSeekReportsNothingEvenWithoutABackEnd) {
    FLENT_IO io;
    io.Init(nullptr, 0, 0);
    io.failed = true;
    EXPECT_EQ(io.Seek(TAG, 0, 1), 0);
    EXPECT_TRUE(io.failed);
    EXPECT_TRUE(Diags(io).empty());
    io.Done();
}

// ---------------------------------------------------------------- Seek / Tell on a file

TEST(SeekTell, FileOriginsAndFailures) {
    FileStream s(Pattern(20));
    EXPECT_EQ(s.io.Seek(TAG, -4, 2), 0);  // the file adds the offset to its end
    EXPECT_EQ(s.io.Tell(TAG), 16u);
    EXPECT_EQ(s.io.Seek(TAG, -6, 1), 0);
    EXPECT_EQ(s.io.Tell(TAG), 10u);
    EXPECT_EQ(s.io.Seek(TAG, 3, 0), 0);
    EXPECT_EQ(s.io.ReadU16(TAG), 0x0504);
    EXPECT_TRUE(Diags(s.io).empty());

    // Tell does not look at the flag.
    s.io.failed = true;
    EXPECT_EQ(s.io.Tell(TAG), 5u);
    EXPECT_TRUE(Diags(s.io).empty());

    // Where a C runtime leaves the file after a refused seek is its own
    // affair; the status and the record are ours.
    EXPECT_NE(s.io.Seek(TAG, -30, 1), 0);  // before the start
    EXPECT_TRUE(s.io.failed);
    EXPECT_NE(s.io.Seek(TAG, 0, 7), 0);  // no such origin
    EXPECT_EQ(Diags(s.io), (std::vector<Diag>{{16, 27, TAG, 3}, {16, 27, TAG, 3}}));
}

// ---------------------------------------------------------------- ReadText

struct TextCase {
    const char* name;
    bool flat;
    uint32_t n;          // bytes asked for
    size_t available;    // bytes the stream holds
    uint32_t shortfall;  // expected result
    uint64_t delivered;  // bytes copied from the stream
    int64_t chunkZero;   // where a short full chunk gets its zero, or -1
    std::vector<Diag> diags;
};

TEST(ReadText, ChunksShortfallTerminatorAndZeroFill) {
    const TextCase cases[] = {
        {"empty", false, 0, 10, 0, 0, -1, {}},
        {"short text, all there", false, 5, 10, 0, 5, -1, {}},
        {"two full chunks exactly", false, 2048, 2048, 0, 2048, -1, {}},
        {"short remainder", false, 2500, 2100, 400, 2100, -1, {{16, 14, TAG, 2}}},
        {"short second chunk", false, 2500, 1500, 1000, 1500, 1024, {{16, 13, TAG, 2}}},
        {"short first chunk", false, 1024, 1000, 24, 1000, 0, {{16, 13, TAG, 2}}},
        {"nothing there", false, 10, 0, 10, 0, -1, {{16, 14, TAG, 2}}},
        {"nothing for a chunk", false, 1500, 0, 1500, 0, 0, {{16, 13, TAG, 2}}},
        // A memory back-end delivers a chunk whole or not at all.
        {"flat short remainder", true, 2500, 2100, 452, 2048, -1, {{16, 14, TAG, 2}}},
        {"flat short second chunk", true, 2500, 1500, 1476, 1024, 1024, {{16, 13, TAG, 2}}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> src = Pattern(c.available);
        // Two canary bytes beyond the room the caller promised.
        std::vector<char> dst(c.n + 3, '\x7F');
        auto run = [&](FLENT_IO& io) {
            EXPECT_EQ(io.ReadText(dst.data(), c.n, TAG), c.shortfall);
            EXPECT_EQ(io.failed, !c.diags.empty());
            EXPECT_EQ(Diags(io), c.diags);
        };
        if (c.flat) {
            FlatStream s(src);
            run(s.io);
        } else {
            FileStream s(src);
            run(s.io);
        }
        for (uint64_t i = 0; i <= c.n; ++i) {
            char want = 0;
            if (i < c.delivered && static_cast<int64_t>(i) != c.chunkZero) {
                want = static_cast<char>(src[i]);
            }
            if (dst[i] != want) {
                ADD_FAILURE() << "byte " << i << " is " << int(dst[i]) << ", want " << int(want);
                break;
            }
        }
        EXPECT_EQ(dst[c.n + 1], '\x7F');
        EXPECT_EQ(dst[c.n + 2], '\x7F');
    }
}

// The chunk loop stops without a report when its sink gives up.
TEST(ReadText, ChunkLoopAbortsQuietly) {
    FileStream s(Pattern(3000));
    int calls = 0;
    struct State {
        int* calls;
    } state{&calls};
    TextChunkReader reader = [](void* st, FLENT_IO&, uint64_t offset, uint32_t len,
                                bool* abort) -> uint64_t {
        int& n = *static_cast<State*>(st)->calls;
        ++n;
        EXPECT_EQ(offset, (n - 1) * uint64_t{TEXT_CHUNK});
        EXPECT_EQ(len, TEXT_CHUNK);
        if (n == 2) *abort = true;
        return len;
    };
    const TextReadResult r = ReadTextChunks(s.io, 2500, TAG, reader, &state);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(s.io.failed);
    EXPECT_TRUE(Diags(s.io).empty());
}

// ---------------------------------------------------------------- writes

TEST(Write, WordsAndRunsGoOutLittleEndian) {
    FileStream s({});
    s.io.WriteU16(0xA1B2, TAG);
    s.io.WriteU32(0x01020304, TAG);
    s.io.WriteData("xyz", 3, TAG);
    s.io.WriteData(nullptr, 0, TAG);  // nothing to write, nothing asked
    EXPECT_FALSE(s.io.failed);
    EXPECT_TRUE(Diags(s.io).empty());
    EXPECT_EQ(s.Contents(), Bytes().Raw({0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01}).Text("xyz").v);
}

TEST(Write, ZeroBytesToAFileIsAFailedWrite) {
    FileStream s({});
    const char c = 'q';
    EXPECT_FALSE(s.io.WriteBytes(&c, 0));
    EXPECT_TRUE(s.io.WriteBytes(&c, 1));
    EXPECT_FALSE(s.io.failed);
    EXPECT_TRUE(Diags(s.io).empty());
}

TEST(Write, NothingIsWrittenWhileTheFlagIsSet) {
    FileStream s({});
    s.io.failed = true;
    s.io.WriteU16(1, TAG);
    s.io.WriteU32(2, TAG);
    s.io.WriteData("ab", 2, TAG);
    EXPECT_TRUE(s.Contents().empty());
    EXPECT_TRUE(Diags(s.io).empty());
}

struct WriteFailCase {
    const char* name;
    void (*write)(FLENT_IO&);
    Diag diag;
};

TEST(Write, FailedWritesAndTheirRecords) {
    const WriteFailCase cases[] = {
        {"u16", [](FLENT_IO& io) { io.WriteU16(7, TAG); }, {16, 7, TAG, 1}},
        {"u32", [](FLENT_IO& io) { io.WriteU32(7, TAG); }, {16, 8, TAG, 1}},
        {"data", [](FLENT_IO& io) { io.WriteData("abc", 3, TAG); }, {16, 10, TAG, 1}},
    };
    for (const WriteFailCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // A flat buffer is never written.
            FlatStream s(Pattern(8));
            c.write(s.io);
            EXPECT_TRUE(s.io.failed);
            EXPECT_EQ(Diags(s.io), std::vector<Diag>{c.diag});
            EXPECT_EQ(s.io.maxSeverity, 16);
        }
        {
            FakeUserStream refusing;
            refusing.writesLeft = 0;
            FLENT_IO io;
            io.InitUser(&refusing, 0, 0);
            c.write(io);
            EXPECT_TRUE(io.failed);
            EXPECT_EQ(Diags(io), std::vector<Diag>{c.diag});
            EXPECT_EQ(refusing.writeCalls, 1);
            io.Done();
        }
        {
            // A file opened for reading refuses the bytes.
            const test::TempDir dir("readonly");
            const std::string path = dir.Write("empty", "");
            FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            FLENT_IO io;
            io.Init(f, 0, 0);
            c.write(io);
            EXPECT_TRUE(io.failed);
            EXPECT_EQ(Diags(io), std::vector<Diag>{c.diag});
            io.Done();
            std::fclose(f);
        }
    }
}

// ---------------------------------------------------------------- AddError

TEST(AddError, ClampsArgumentsAppendsInOrderAndKeepsTheHighestSeverity) {
    FLENT_IO io;
    io.Init(nullptr, 0, 0);
    struct {
        uint16_t severity, code;
        uint32_t a1, a2;
        Diag stored;
        uint16_t maxAfter;
    } const steps[] = {
        {8, 5, 70000, 0xFFFF, {8, 5, 0xFFFF, 0xFFFF}, 8},
        {16, 41, 0x10000, 0xFFFFFFFF, {16, 41, 0xFFFF, 0xFFFF}, 16},
        {4, 23, 0xFFFE, 12, {4, 23, 0xFFFE, 12}, 16},
        {0, 0, 0, 0, {0, 0, 0, 0}, 16},
        {0xFFFF, 99, 1, 2, {0xFFFF, 99, 1, 2}, 0xFFFF},
    };
    std::vector<Diag> want;
    for (const auto& st : steps) {
        io.AddError(st.severity, st.code, st.a1, st.a2);
        want.push_back(st.stored);
        EXPECT_EQ(Diags(io), want);
        EXPECT_EQ(io.maxSeverity, st.maxAfter);
        EXPECT_EQ(io.errLast->next, nullptr);
    }
    EXPECT_FALSE(io.failed);  // AddError never touches the flag
    io.Done();
}

// ---------------------------------------------------------------- no back-end

TEST(NoBackEnd, EveryPrimitiveFailsAndTheCheckedOnesReport) {
    FLENT_IO io;
    io.Init(nullptr, 0, 0);
    uint8_t b[4] = {9, 9, 9, 9};
    EXPECT_EQ(io.ReadBytes(b, 4), 0u);
    EXPECT_FALSE(io.WriteBytes(b, 4));
    io.WriteData(b, 0, TAG);  // zero bytes: nothing happens at all
    EXPECT_FALSE(io.failed);
    EXPECT_TRUE(Diags(io).empty());

    EXPECT_EQ(io.Tell(TAG), 0xFFFFFFFFu);
    EXPECT_TRUE(io.failed);
    EXPECT_EQ(io.Seek(TAG, 5, 1), 1);
    EXPECT_TRUE(io.failed);
    io.failed = false;
    EXPECT_EQ(io.ReadU32(TAG), 0u);  // nothing arrived: quiet
    io.failed = false;
    io.WriteU16(1, TAG);
    EXPECT_EQ(Diags(io), (std::vector<Diag>{{16, 28, TAG, 4}, {16, 27, TAG, 3}, {16, 7, TAG, 1}}));
    io.Done();
}

// ---------------------------------------------------------------- flat buffer only

TEST(FlatOnly, ReadsSeeksAndTellsButNeverWrites) {
    FlatStream s(Bytes().U16(0x0102).U32(0x03040506).U16(0x0708));
    FLENT_IO& io = s.io;
    EXPECT_EQ(io.ReadU16(TAG), 0x0102);
    EXPECT_EQ(io.Tell(TAG), 2u);
    EXPECT_EQ(io.Seek(TAG, 2, 2), 0);  // two back from the end
    EXPECT_EQ(io.ReadU16(TAG), 0x0708);
    EXPECT_EQ(io.Seek(TAG, -6, 1), 0);
    EXPECT_EQ(io.ReadU32(TAG), 0x03040506u);
    EXPECT_FALSE(io.WriteBytes("a", 1));
    EXPECT_FALSE(io.WriteHeaderWord(0, 1, 1));
    EXPECT_FALSE(io.failed);
    EXPECT_TRUE(Diags(io).empty());
}

// Reads of every length through a view of the buffer's bytes deliver exactly
// those bytes, in order, and touch nothing of the destination beyond them;
// a 16-bit read between them takes the next two bytes. Plain reads and
// payload reads alike.
TEST(FlatView, ReadsOfEveryLengthDeliverExactlyTheirBytes) {
    const std::vector<uint8_t> bytes = Pattern(64 * 65 / 2 + 200);
    for (const bool payload : {false, true}) {
        SCOPED_TRACE(payload);
        FlatStream s(bytes);
        FLENT_IO& io = s.io;
        io.BeginFlatView();
        size_t at = 0;
        for (size_t n = 0; n <= 64; ++n) {
            SCOPED_TRACE(n);
            std::vector<uint8_t> out(n + 16, 0);
            const uint64_t got =
                payload ? io.ReadPayload(out.data() + 8, n) : io.ReadBytes(out.data() + 8, n);
            ASSERT_EQ(got, n);
            for (size_t i = 0; i < 8; ++i) {
                ASSERT_EQ(out[i], 0) << i;
                ASSERT_EQ(out[n + 8 + i], 0) << i;
            }
            ASSERT_TRUE(std::equal(out.begin() + 8, out.begin() + 8 + static_cast<ptrdiff_t>(n),
                                   bytes.begin() + static_cast<ptrdiff_t>(at)));
            at += n;
            if (n % 16 == 7) {
                ASSERT_EQ(io.ReadU16(TAG), bytes[at] | bytes[at + 1] << 8);
                at += 2;
            }
        }
        io.EndReadAhead();
        EXPECT_EQ(io.Tell(TAG), at);
        EXPECT_FALSE(io.failed);
        EXPECT_TRUE(Diags(io).empty());
    }
}

// ---------------------------------------------------------------- dispatch

// Reads, seeks and tells use the first of file, flat, paged, global, caller
// stream; writes the first of file, paged, global, caller stream.
TEST(Dispatch, FirstBoundBackEndWinsAndAFlatBufferIsSkippedForWrites) {
    enum { BACKEND_FILE, BACKEND_FLAT, BACKEND_PAGED, BACKEND_GLOBAL, BACKEND_USER, BACKEND_NONE };
    struct Case {
        const char* name;
        bool bound[5];  // file, flat, paged, global, caller stream
        int reader;     // the back-end that reads, seeks and tells
        int writer;     // the back-end that writes, or BACKEND_NONE
    } const cases[] = {
        {"all five", {true, true, true, true, true}, BACKEND_FILE, BACKEND_FILE},
        {"all but the file", {false, true, true, true, true}, BACKEND_FLAT, BACKEND_PAGED},
        {"paged, global, caller", {false, false, true, true, true}, BACKEND_PAGED, BACKEND_PAGED},
        {"global and caller", {false, false, false, true, true}, BACKEND_GLOBAL, BACKEND_GLOBAL},
        {"flat and global", {false, true, false, true, false}, BACKEND_FLAT, BACKEND_GLOBAL},
        {"flat and caller", {false, true, false, false, true}, BACKEND_FLAT, BACKEND_USER},
        {"flat alone", {false, true, false, false, false}, BACKEND_FLAT, BACKEND_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each back-end holds its own number twice.
        FileStream file(Bytes().Raw({0xF0, 0xF0}));
        const uint8_t flatBytes[2] = {0xF1, 0xF1};
        FLENT_PGBUF paged;
        ASSERT_TRUE(InitPagedBuf(&paged, 4, 4));
        ASSERT_TRUE(paged.Write("\xF2\xF2", 2));
        paged.pos = 0;
        FLENT_HBUF global;
        ASSERT_TRUE(InitGlobalBuf(&global, 4));
        global.base[0] = global.base[1] = 0xF3;
        FakeUserStream user;
        user.bytes = {0xF4, 0xF4};

        FLENT_IO& io = file.io;
        if (!c.bound[BACKEND_FILE]) io.file = nullptr;
        if (c.bound[BACKEND_FLAT]) io.flatBuf = NewFlatBuf(flatBytes, 2);
        if (c.bound[BACKEND_PAGED]) io.pageBuf = &paged;
        if (c.bound[BACKEND_GLOBAL]) io.globalBuf = &global;
        if (c.bound[BACKEND_USER]) io.userStream = &user;

        const uint16_t mark = static_cast<uint16_t>(0xF0 + c.reader);
        EXPECT_EQ(io.ReadU16(TAG), mark * 0x101);
        EXPECT_EQ(io.Tell(TAG), 2u);
        EXPECT_EQ(io.Seek(TAG, 0, 0), 0);
        EXPECT_EQ(io.Tell(TAG), 0u);
        EXPECT_EQ(io.WriteBytes("\x55", 1), c.writer != BACKEND_NONE);
        EXPECT_TRUE(Diags(io).empty());

        uint8_t firstByte[5];
        std::fflush(file.file);
        firstByte[BACKEND_FILE] = file.Contents()[0];
        firstByte[BACKEND_FLAT] = c.bound[BACKEND_FLAT] ? io.flatBuf->data[0] : 0xF1;
        firstByte[BACKEND_PAGED] = paged.pages[0][0];
        firstByte[BACKEND_GLOBAL] = global.base[0];
        firstByte[BACKEND_USER] = user.bytes[0];
        for (int b = BACKEND_FILE; b <= BACKEND_USER; ++b) {
            EXPECT_EQ(firstByte[b], b == c.writer ? 0x55 : 0xF0 + b) << "back-end " << b;
        }
        EXPECT_EQ(user.reservedCalls, 0);
        io.file = file.file;  // FileStream closes it
        ReleasePagedBuf(&paged);
        ReleaseGlobalBuf(&global);
    }
}

// ---------------------------------------------------------------- 32-bit bounds

// No bounds check may wrap: a request past 2^32 or from near 2^32 fails.
TEST(Bounds, RequestsThatWouldWrapFail) {
    FlatStream s(Pattern(16));
    uint8_t dst[0x20] = {};
    // 2^32 + 4 bytes must not be taken for 4.
    EXPECT_EQ(s.io.ReadBytes(dst, 0x100000004ull), 0u);
    EXPECT_EQ(s.io.flatBuf->pos, 0u);
    ASSERT_EQ(s.io.Seek(TAG, static_cast<int32_t>(0xFFFFFFF0u), 0), 0);
    EXPECT_EQ(s.io.ReadBytes(dst, 0x20), 0u);
    EXPECT_EQ(s.io.flatBuf->pos, 0xFFFFFFF0u);
    ASSERT_EQ(s.io.Seek(TAG, 8, 0), 0);
    EXPECT_FALSE(s.io.flatBuf->Read(dst, 0xFFFFFFFCu));
    EXPECT_EQ(s.io.flatBuf->pos, 8u);

    FLENT_PGBUF paged;
    ASSERT_TRUE(InitPagedBuf(&paged, 8, 4));
    FLENT_IO io;
    io.InitPaged(&paged, 0, 0);
    EXPECT_FALSE(io.WriteBytes(dst, 0x100000001ull));
    EXPECT_EQ(paged.allocated, 0u);
    ASSERT_TRUE(io.WriteBytes(dst, 16));
    paged.pos = 0xFFFFFFF0u;
    EXPECT_EQ(io.ReadBytes(dst, 0x20), 0u);
    EXPECT_EQ(paged.pos, 0xFFFFFFF0u);
    io.Done();
    ReleasePagedBuf(&paged);
}

}  // namespace
}  // namespace flent
