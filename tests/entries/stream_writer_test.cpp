// SPDX-License-Identifier: Apache-2.0
// Writing a whole stream: the file header and the root block over every
// writable back-end, byte for byte as the format's worked example lays it
// down, and what a read-only or failing back-end leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "entries/block_reader.h"
#include "entries/stream_writer.h"
#include "stream/backends.h"
#include "tests/blocks_helpers.h"
#include "tests/temp_dir_helpers.h"
#include "tests/tree_compare_helpers.h"
#include "tests/writer_helpers.h"

namespace flent {
namespace {

using test::Bytes;
using test::Diag;
using Diags = std::vector<Diag>;
using ByteVec = std::vector<uint8_t>;

constexpr uint32_t KEY = 0x0BADF00D;
constexpr uint32_t HEADER_WORDS[6] = {0x11111111, 0x22222222, 0xFFFFFFFF,
                                      0x44444444, 0x55555555, 0x66666666};

// The root of the worked example: tag 1, one string 979 "abc".
void Example(FLENT_BLK& root) {
    test::AddStr(root, 979, "abc");
}

// The file header as written: the magic word, the words with the key third.
Bytes Header(uint8_t variantByte) {
    Bytes b;
    b.Raw({variantByte, 0x54, 0xEF, 0x12});
    b.U32(HEADER_WORDS[0])
        .U32(HEADER_WORDS[1])
        .U32(KEY)
        .U32(HEADER_WORDS[3])
        .U32(HEADER_WORDS[4])
        .U32(HEADER_WORDS[5]);
    return b;
}

// The worked example's bytes after the file header, per layout.
ByteVec ExampleBody(int layout) {
    switch (layout) {
        case 1:
            return {0x00, 0x40, 0x01, 0x00, 0x83, 0xD3, 0x03,
                    0x00, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00};
        case 2:
            return {0x01, 0x00, 0x01, 0x00, 0xD3, 0x03, 0x02, 0x00, 0x03,
                    0x00, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00};
        default:
            return {0x01, 0x04, 0xD3, 0x0B, 0x03, 0x00, 0x61, 0x62, 0x63, 0x00, 0x00};
    }
}

ByteVec Expected(uint16_t variant) {
    const int layout = variant == 1 ? 1 : variant == 2 ? 2 : 0;
    Bytes b = Header(static_cast<uint8_t>(0xDC + layout));
    const ByteVec body = ExampleBody(layout);
    b.v.insert(b.v.end(), body.begin(), body.end());
    return b.v;
}

TEST(StreamWriter, TheWorkedExampleInEveryVariantOverACallerStream) {
    for (uint16_t variant : {0, 1, 2, 7}) {
        SCOPED_TRACE(variant);
        FLENT_BLK root(1, nullptr);
        Example(root);
        test::SinkStream sink;
        FLENT_IO io;
        io.InitUser(&sink, KEY, variant);
        EXPECT_TRUE(WriteStream(io, HEADER_WORDS, root));
        EXPECT_EQ(sink.bytes, Expected(variant));
        EXPECT_EQ(test::Diags(io), Diags{});
        // 39, 42 and 45 bytes: the root's size and the 28 header bytes.
        EXPECT_EQ(sink.bytes.size(), 28u + root.EncodedSize(variant));
        io.Done();
    }
}

TEST(StreamWriter, OverAFileAndAGlobalMemoryBuffer) {
    for (uint16_t variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        FLENT_BLK root(1, nullptr);
        Example(root);
        {
            test::FileStream fs({}, variant, KEY);
            ASSERT_NE(fs.file, nullptr);
            EXPECT_TRUE(WriteStream(fs.io, HEADER_WORDS, root));
            std::fflush(fs.file);
            EXPECT_EQ(fs.Contents(), Expected(variant));
        }
        FLENT_HBUF hb{};
        ASSERT_TRUE(InitGlobalBuf(&hb, HBUF_STEP));
        FLENT_IO io;
        io.InitGlobal(&hb, KEY, variant);
        EXPECT_TRUE(WriteStream(io, HEADER_WORDS, root));
        const ByteVec expected = Expected(variant);
        ASSERT_EQ(hb.pos, expected.size());
        EXPECT_EQ(ByteVec(hb.base, hb.base + hb.pos), expected);
        io.Done();
        ReleaseGlobalBuf(&hb);
    }
}

// A paged stream carries no header words: the root's word follows the magic
// word, and the stream reads back through the paged buffer.
TEST(StreamWriter, OverAPagedBufferOnlyTheMagicWordPrecedesTheRoot) {
    for (uint16_t variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        FLENT_BLK root(1, nullptr);
        Example(root);
        FLENT_PGBUF pb{};
        ASSERT_TRUE(InitPagedBuf(&pb, 16, 4));
        FLENT_IO io;
        io.InitPaged(&pb, KEY, variant);
        EXPECT_TRUE(WriteStream(io, HEADER_WORDS, root));
        const uint32_t end = pb.pos;
        ByteVec got(end);
        pb.pos = 0;
        ASSERT_TRUE(pb.Read(got.data(), end));
        Bytes e;
        e.Raw({static_cast<uint8_t>(0xDC + variant), 0x54, 0xEF, 0x12});
        const ByteVec body = ExampleBody(variant);
        e.v.insert(e.v.end(), body.begin(), body.end());
        EXPECT_EQ(got, e.v);
        io.Done();

        pb.pos = 0;
        FLENT_IO in;
        in.InitPaged(&pb, KEY, 0);
        uint32_t word = 0;
        ASSERT_TRUE(in.ReadFileHeader(&word, false));
        EXPECT_EQ(in.variant, variant);
        FLENT_BLK back(in.HeaderTag(word), nullptr);
        ReadBlockBody(&back, in, READ_ROOT);
        EXPECT_EQ(test::Diags(in), Diags{});
        EXPECT_EQ(test::TreeDifference(root, back), "");
        in.Done();
        ReleasePagedBuf(&pb);
    }
}

TEST(StreamWriter, AFlatBufferCannotBeWritten) {
    FLENT_BLK root(1, nullptr);
    Example(root);
    FLENT_MBUF* buf = NewFlatBuf("x", 1);
    ASSERT_NE(buf, nullptr);
    FLENT_IO io;
    io.InitFlat(buf, KEY, 0);
    EXPECT_FALSE(WriteStream(io, HEADER_WORDS, root));
    EXPECT_EQ(test::Diags(io), (Diags{{16, 8, 0, 1}}));
    io.Done();
}

TEST(StreamWriter, ARefusedWriteMakesTheResultFalse) {
    struct Case {
        uint64_t failAt;
        bool once;
        bool result;
        Diags diags;
    };
    const Case cases[] = {
        {1, false, false, {{16, 8, 0, 1}}},
        {3, false, false, {{16, 8, 0, 1}}},
        // The root word refused: the end marker is still tried.
        {8, false, false, {{16, 7, 1, 1}, {16, 7, 1, 1}}},
        {11, false, false, {{16, 10, 979, 1}, {16, 7, 1, 1}}},
        // The root's end marker refused alone.
        {12, true, false, {{16, 7, 1, 1}}},
        {13, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        FLENT_BLK root(1, nullptr);
        Example(root);
        test::SinkStream sink;
        sink.failAt = c.failAt;
        sink.failOnce = c.once;
        FLENT_IO io;
        io.InitUser(&sink, KEY, 0);
        EXPECT_EQ(WriteStream(io, HEADER_WORDS, root), c.result);
        EXPECT_EQ(test::Diags(io), c.diags);
        io.Done();
    }
}

// A string a paged buffer cannot take without growing its page table is
// left out and the flag stays clear; the write is still false.
TEST(StreamWriter, AStringLeftOutOfAPagedBufferMakesTheWriteFalse) {
    FLENT_BLK root(1, nullptr);
    test::AddStr(root, 979, std::string(100, 'x'));
    test::AddInts(root, 5, {1});
    FLENT_PGBUF pb{};
    ASSERT_TRUE(InitPagedBuf(&pb, 16, 4));
    FLENT_IO io;
    io.InitPaged(&pb, 0, 0);
    EXPECT_FALSE(WriteStream(io, HEADER_WORDS, root));
    EXPECT_FALSE(io.failed);
    EXPECT_EQ(test::Diags(io), (Diags{{16, 40, 979, 1}}));
    // The magic word, the root word, the ints after the string, the end.
    EXPECT_EQ(pb.pos, 4u + 2 + 4 + 2);
    io.Done();
    ReleasePagedBuf(&pb);
}

// A paged buffer whose table must grow while no storage can be had.
TEST(StreamWriter, APagedBufferThatCannotGrowMakesTheWriteFalse) {
    test::SeamGuard guard;
    FLENT_BLK root(1, nullptr);
    test::AddIntRun(root, 5, 40);
    FLENT_PGBUF pb{};
    ASSERT_TRUE(InitPagedBuf(&pb, 16, 1));
    FLENT_IO io;
    io.InitPaged(&pb, 0, 0);
    alloc_test::FailFrom(1);
    const bool written = WriteStream(io, HEADER_WORDS, root);
    alloc_test::Reset();
    EXPECT_FALSE(written);
    EXPECT_GE(io.maxSeverity, 16);
    io.Done();
    ReleasePagedBuf(&pb);
}

// Every part of a tree a write can lose: the header words, a block with a
// name, number and user bytes, strings, blobs that only reserve room (one
// with a 16-bit, one with a 32-bit length), arrays of every class, a list.
void EveryPart(FLENT_BLK& root) {
    FLENT_BLK* b = test::AddBlock(root, 7);
    ASSERT_TRUE(b->SetBlockName("nm"));
    b->blockNumber = 5;
    b->userBytes[2] = 9;
    test::AddStr(*b, 11, "abc");
    test::AddReservingBlob(*b, 12, 6);
    test::AddInts(*b, 13, {1, 2, 3});
    test::AddBlob(root, 14, "blob");
    FLENT_BLK_LST* list = test::AddList(root, 15);
    test::AddMember(*list);
    test::AddFlts(*test::AddMember(*list), 16, {1.5f});
    test::AddReservingBlob(root, 17, 70000);
    test::AddLngs(root, 18, {7, 8});
    test::AddDbls(root, 19, {2.5});
}

// A caller stream that refuses one write and takes the next (a transient
// error), for every write of the stream: never true. Where the refused
// write came just before a reserving blob's seek, the flag ends clear.
TEST(StreamWriter, AWriteRefusedOnceIsAlwaysAFalseWrite) {
    for (uint16_t variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        FLENT_BLK root(1, nullptr);
        EveryPart(root);
        test::SinkStream clean;
        FLENT_IO io;
        io.InitUser(&clean, KEY, variant);
        ASSERT_TRUE(WriteStream(io, HEADER_WORDS, root));
        io.Done();
        const size_t writes = clean.writes.size();
        ASSERT_GT(writes, 30u);
        size_t flagClear = 0;
        for (size_t n = 1; n <= writes; ++n) {
            SCOPED_TRACE(n);
            test::SinkStream sink;
            sink.failAt = n;
            sink.failOnce = true;
            io.InitUser(&sink, KEY, variant);
            EXPECT_FALSE(WriteStream(io, HEADER_WORDS, root));
            EXPECT_EQ(io.maxSeverity, 16);
            if (!io.failed) ++flagClear;
            io.Done();
        }
        // The header word and the length of each reserving blob.
        EXPECT_EQ(flagClear, 4u);
    }
}

// A result of true means every byte: the same tree over a back-end that
// takes everything is true with no diagnostic, and a cut count (44) is
// true too, since the stream holds the cut entry whole.
TEST(StreamWriter, ACutIsTrueAndTold) {
    FLENT_BLK root(1, nullptr);
    FLENT_STR* s = test::AddStr(root, 9, "abcdef");
    s->length = 0x10000005;
    test::SinkStream sink;
    FLENT_IO io;
    io.InitUser(&sink, KEY, 0);
    EXPECT_TRUE(WriteStream(io, HEADER_WORDS, root));
    EXPECT_EQ(test::Diags(io), (Diags{{16, 44, 9, 0}}));
    EXPECT_EQ(sink.bytes.size(), 28u + 2 + 2 + 4 + 5 + 2);
    io.Done();
}

#ifndef _WIN32
// A full device: a buffered FILE fails only when its buffer goes out, which
// WriteStream does itself; an unbuffered one at the first word.
TEST(StreamWriter, AFullDeviceIsAFalseWriteBufferedOrNot) {
    struct Case {
        const char* what;
        bool unbuffered;
        Diags diags;
    };
    const Case cases[] = {
        {"buffered", false, {{16, 10, 1, 1}}},
        {"unbuffered", true, {{16, 8, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* full = std::fopen("/dev/full", "wb");
        if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
        if (c.unbuffered) std::setvbuf(full, nullptr, _IONBF, 0);
        FLENT_BLK root(1, nullptr);
        Example(root);
        FLENT_IO io;
        io.Init(full, KEY, 0);
        EXPECT_FALSE(WriteStream(io, HEADER_WORDS, root));
        EXPECT_TRUE(io.failed);
        EXPECT_EQ(test::Diags(io), c.diags);
        io.Done();
        std::fclose(full);
    }
}
#endif

// A FILE that takes everything is flushed: its bytes are in the file when
// WriteStream returns, before any fflush of the caller's.
TEST(StreamWriter, AFileIsFlushedBeforeTheWriteReturns) {
    test::TempDir dir;
    const std::string path = dir.Path("out.flent");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    FLENT_BLK root(1, nullptr);
    Example(root);
    FLENT_IO io;
    io.Init(file, KEY, 0);
    EXPECT_TRUE(WriteStream(io, HEADER_WORDS, root));
    io.Done();
    std::ifstream in(path, std::ios::binary);
    const ByteVec got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(got, Expected(0));
    std::fclose(file);
}

// A tree of many small entries, payloads above and around a piece and blobs
// that reserve room after pieces of buffered bytes.
void ManyParts(FLENT_BLK& root) {
    for (uint32_t b = 0; b < 40; ++b) {
        FLENT_BLK* block = test::AddBlock(root, 1 + b);
        for (uint32_t i = 0; i < 300; ++i) {
            const uint32_t tag = 1 + i;
            switch (i % 5) {
                case 0:
                    test::AddInts(*block, tag, {static_cast<int16_t>(i), 2});
                    break;
                case 1:
                    test::AddFlts(*block, tag, {1.5f, static_cast<float>(b)});
                    break;
                case 2:
                    test::AddStr(*block, tag, std::string(1 + i % 23, static_cast<char>('a' + b)));
                    break;
                case 3:
                    test::AddDbls(*block, tag, {2.5 * i});
                    break;
                default:
                    test::AddLngs(*block, tag, {static_cast<int32_t>(i), 7, 8});
                    break;
            }
        }
        if (b % 7 == 3) test::AddReservingBlob(*block, 400, 100 + b);
        if (b == 11) test::AddIntRun(*block, 401, WRITE_PIECE / 2);  // a piece's size exactly
        if (b == 12) test::AddBlob(*block, 402, std::string(WRITE_PIECE + 17, 'q'));
        if (b == 13) test::AddStr(*block, 403, std::string(WRITE_PIECE - 3, 's'));
    }
    test::AddReservingBlob(root, 500, 70000);
    test::AddStr(root, 501, "after");
}

// Written to a FILE, in pieces, a stream is byte for byte what a caller's
// stream is given write by write, with the reserved room where it belongs.
TEST(StreamWriter, AFileGetsTheBytesACallerStreamGets) {
    FLENT_BLK root(1, nullptr);
    ManyParts(root);
    for (uint16_t variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        test::SinkStream sink;
        FLENT_IO io;
        io.InitUser(&sink, KEY, variant);
        ASSERT_TRUE(WriteStream(io, HEADER_WORDS, root));
        const int32_t blobPos = io.blobPos;
        io.Done();
        ASSERT_GT(sink.bytes.size(), 3u * WRITE_PIECE);
        test::FileStream fs({}, variant, KEY);
        ASSERT_NE(fs.file, nullptr);
        EXPECT_TRUE(WriteStream(fs.io, HEADER_WORDS, root));
        EXPECT_EQ(test::Diags(fs.io), Diags{});
        EXPECT_EQ(fs.io.blobPos, blobPos);
        EXPECT_EQ(fs.Contents(), sink.bytes);
        EXPECT_EQ(std::ftell(fs.file), static_cast<long>(sink.bytes.size()));
    }
}

// A FILE that refuses every write (opened for reading): the piece's first
// write is what is reported, the magic word, as when every word went to the
// FILE by itself. When a payload of a piece or more comes before the end,
// the piece goes out then, and the blocks its bytes opened get their end
// markers, each refused in turn.
TEST(StreamWriter, AFileThatRefusesEveryWriteReportsTheFirstWordOfThePiece) {
    struct Case {
        const char* what;
        bool large;
        Diags diags;
    };
    const Case cases[] = {
        {"a small tree", false, {{16, 8, 0, 1}}},
        {"a payload of a piece", true, {{16, 8, 0, 1}, {16, 7, 2, 1}, {16, 7, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FLENT_BLK root(1, nullptr);
        FLENT_BLK* inner = test::AddBlock(root, 2);
        test::AddStr(*inner, 3, std::string(c.large ? WRITE_PIECE : 3, 'x'));
        test::AddStr(*inner, 4, "lost");
        test::TempDir dir("refusing");
        FILE* f = std::fopen(dir.Write("empty", "").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        FLENT_IO io;
        io.Init(f, KEY, 0);
        EXPECT_FALSE(WriteStream(io, HEADER_WORDS, root));
        EXPECT_TRUE(io.failed);
        EXPECT_EQ(test::Diags(io), c.diags);
        for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
            EXPECT_EQ(e->offset, 0u);  // nothing reached the file
        io.Done();
        std::fclose(f);
    }
}

// A record raised while bytes wait in the buffer tells where the stream
// stands with them: a cut length after a piece and more of small entries is
// told at the position a global-memory buffer tells for it.
TEST(StreamWriter, ARecordRaisedWhileBytesWaitTellsTheStreamsPosition) {
    FLENT_BLK root(1, nullptr);
    for (uint32_t tag = 1; tag <= 300; ++tag)
        test::AddStr(root, tag, std::string(5000, 'w'));
    test::AddStr(root, 301, "abcdef")->length = 0x10000005;  // cut to 5 bytes: (16, 44)
    test::AddStr(root, 302, "after");
    FLENT_HBUF hb{};
    ASSERT_TRUE(InitGlobalBuf(&hb, HBUF_STEP));
    FLENT_IO memory;
    memory.InitGlobal(&hb, KEY, 0);
    EXPECT_TRUE(WriteStream(memory, HEADER_WORDS, root));
    ASSERT_EQ(test::Diags(memory), (Diags{{16, 44, 301, 0}}));
    const uint64_t expected = memory.errFirst->offset;
    EXPECT_GT(expected, uint64_t{WRITE_PIECE});
    memory.Done();
    ReleaseGlobalBuf(&hb);
    // The same tree again: the length as it was before the cut.
    auto* cut = static_cast<FLENT_STR*>(test::ChildAt(root, 300));
    ASSERT_EQ(cut->tag, 301u);
    cut->length = 0x10000005;
    test::FileStream fs({}, 0, KEY);
    ASSERT_NE(fs.file, nullptr);
    EXPECT_TRUE(WriteStream(fs.io, HEADER_WORDS, root));
    ASSERT_EQ(test::Diags(fs.io), (Diags{{16, 44, 301, 0}}));
    EXPECT_EQ(fs.io.errFirst->offset, expected);
}

#if defined(__GLIBC__)
// A FILE over functions of ours, unbuffered, so that every write the writer
// makes reaches them: they keep the bytes and the size of every write, and
// refuse every write from the `refuseFrom`-th on (0: none).
struct WatchedFile {
    std::vector<uint8_t> bytes;
    std::vector<size_t> writes;
    size_t refuseFrom = 0;
    size_t pos = 0;

    FILE* Open() {
        cookie_io_functions_t calls{};
        calls.write = [](void* cookie, const char* from, size_t n) -> ssize_t {
            auto* w = static_cast<WatchedFile*>(cookie);
            w->writes.push_back(n);
            // A refusal is 0 bytes: the C library takes no other answer for one.
            if (w->refuseFrom != 0 && w->writes.size() >= w->refuseFrom) return 0;
            if (w->bytes.size() < w->pos + n) w->bytes.resize(w->pos + n);
            std::memcpy(w->bytes.data() + w->pos, from, n);
            w->pos += n;
            return static_cast<ssize_t>(n);
        };
        calls.seek = [](void* cookie, off64_t* offset, int whence) -> int {
            auto* w = static_cast<WatchedFile*>(cookie);
            const off64_t base = whence == SEEK_SET   ? 0
                                 : whence == SEEK_CUR ? static_cast<off64_t>(w->pos)
                                                      : static_cast<off64_t>(w->bytes.size());
            if (base + *offset < 0) return -1;
            w->pos = static_cast<size_t>(base + *offset);
            *offset = static_cast<off64_t>(w->pos);
            return 0;
        };
        FILE* f = fopencookie(this, "wb", calls);
        if (f != nullptr) std::setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }
};

// The FILE is called once a piece: every write but the last is nearly a
// whole piece, except where a reserving blob's seek or a payload of a piece
// or more sends the waiting bytes out early.
TEST(StreamWriter, AFileIsCalledOnceAPieceNotOnceAWord) {
    FLENT_BLK root(1, nullptr);
    ManyParts(root);
    test::SinkStream sink;
    FLENT_IO io;
    io.InitUser(&sink, KEY, 0);
    ASSERT_TRUE(WriteStream(io, HEADER_WORDS, root));
    io.Done();
    WatchedFile watched;
    FILE* f = watched.Open();
    ASSERT_NE(f, nullptr);
    io.Init(f, KEY, 0);
    EXPECT_TRUE(WriteStream(io, HEADER_WORDS, root));
    EXPECT_EQ(test::Diags(io), Diags{});
    io.Done();
    std::fclose(f);
    EXPECT_EQ(watched.bytes, sink.bytes);
    EXPECT_GT(sink.writes.size(), 25000u);
    // Seven reserving blobs and two payloads of a piece or more: at most two
    // short pieces each, besides the last.
    const size_t early = 2 * 9 + 1;
    size_t shortPieces = 0;
    for (size_t n : watched.writes) {
        EXPECT_LE(n, WRITE_PIECE + 17u);
        if (n < WRITE_PIECE - 64) ++shortPieces;
    }
    EXPECT_LE(shortPieces, early);
    EXPECT_LE(watched.writes.size(), sink.bytes.size() / (WRITE_PIECE - 64) + early);
}

// A FILE that takes the first piece and refuses the second: the record is
// that of the second piece's first write, the payload of the string that
// did not fit the first piece; the root's end marker goes straight to the
// FILE then and is refused too.
TEST(StreamWriter, ARefusedPieceIsReportedAsItsFirstWrite) {
    // Strings enough for two and a half pieces: 28 header bytes and the
    // root's word, then 10,004 bytes a string, its word, its length and its
    // 10,000 bytes, each a write of its own.
    constexpr uint32_t STRING = 10000;
    const uint32_t strings = WRITE_PIECE / (STRING + 4) * 5 / 2;
    ASSERT_LT(strings, 1024u);
    FLENT_BLK root(1, nullptr);
    for (uint32_t tag = 1; tag <= strings; ++tag)
        test::AddStr(root, tag, std::string(STRING, static_cast<char>('a' + tag % 26)));
    uint16_t firstOfSecond = 0;  // the string whose payload did not fit the first piece
    for (uint32_t k = 0, at = 30; k < strings; ++k, at += STRING + 4) {
        if (at + STRING + 4 > WRITE_PIECE) {
            firstOfSecond = static_cast<uint16_t>(k + 1);
            break;
        }
    }
    ASSERT_NE(firstOfSecond, 0u);
    WatchedFile watched;
    watched.refuseFrom = 2;
    FILE* f = watched.Open();
    ASSERT_NE(f, nullptr);
    FLENT_IO io;
    io.Init(f, KEY, 0);
    EXPECT_FALSE(WriteStream(io, HEADER_WORDS, root));
    EXPECT_TRUE(io.failed);
    EXPECT_EQ(test::Diags(io), (Diags{{16, 10, firstOfSecond, 1}, {16, 7, 1, 1}}));
    io.Done();
    std::fclose(f);
    EXPECT_EQ(watched.writes.size(), 3u);
    EXPECT_EQ(watched.bytes.size(), watched.writes[0]);
}
#endif

// A block number of 1024 or more is not written, and nothing is said: the
// block's words are its header word and end marker alone. 1023 is written.
TEST(StreamWriter, ABlockNumberOf1024OrMoreIsNotWritten) {
    struct Case {
        uint16_t number;
        bool written;
    };
    for (const Case c : {Case{1023, true}, Case{1024, false}, Case{1025, false}, Case{2047, false},
                         Case{65535, false}}) {
        for (int layout : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.number << ", layout " << layout);
            FLENT_BLK root(1, nullptr);
            root.blockNumber = c.number;
            test::AddBlock(root, 3)->blockNumber = c.number;
            test::SinkStream sink;
            FLENT_IO io;
            io.InitUser(&sink, KEY, static_cast<uint16_t>(layout));
            EXPECT_TRUE(WriteStream(io, HEADER_WORDS, root));
            EXPECT_EQ(test::Diags(io), Diags{});
            io.Done();
            test::BlockBody e(layout);
            e.Block(1);
            if (c.written) e.Number(c.number);
            e.Block(3);
            if (c.written) e.Number(c.number);
            e.End().End();
            Bytes whole = Header(static_cast<uint8_t>(0xDC + layout));
            whole.v.insert(whole.v.end(), e.bytes().begin(), e.bytes().end());
            EXPECT_EQ(sink.bytes, whole.v);
            EXPECT_EQ(WrittenSize(root, static_cast<uint16_t>(layout)) + 28, sink.bytes.size());
        }
    }
}

// ------------------------------------------------------------ round trips

// A whole stream read from bytes through a flat buffer, in nested mode (every
// entry kept), with the read's records.
struct StreamRead {
    explicit StreamRead(const ByteVec& bytes) {
        FLENT_MBUF* buf = NewFlatBuf(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (buf == nullptr) return;
        FLENT_IO io;
        io.InitFlat(buf, 0, 0);
        uint32_t word = 0;
        if (io.ReadFileHeader(&word, false)) {
            root = std::make_unique<FLENT_BLK>(io.HeaderTag(word), nullptr);
            ReadBlockBody(root.get(), io, READ_NESTED);
        }
        diags = test::Diags(io);
        failed = io.failed;
        key = io.key;
        variant = io.variant;
        io.Done();
    }
    std::unique_ptr<FLENT_BLK> root;
    Diags diags;
    bool failed = false;
    uint32_t key = 0;
    uint16_t variant = 0;
};

ByteVec WriteWhole(FLENT_BLK& root, uint16_t variant, Diags* diags = nullptr,
                   bool* written = nullptr) {
    test::SinkStream sink;
    FLENT_IO io;
    io.InitUser(&sink, KEY, variant);
    const bool ok = WriteStream(io, HEADER_WORDS, root);
    if (written != nullptr) *written = ok;
    if (diags != nullptr) *diags = test::Diags(io);
    io.Done();
    return sink.bytes;
}

// A file nested 257 levels deep (the last a block, or a list member) reads
// into a tree with an empty block at level 257 and the reader's refusal;
// written back, it reads back to the same tree with the same refusal.
TEST(StreamWriter, ATreeReadAsDeepAsTheReaderGoesIsWrittenBackWhole) {
    struct Case {
        const char* what;
        bool member;
        uint16_t deepTag;
    };
    for (const Case& c : {Case{"a block", false, 2}, Case{"a list member", true, 3}}) {
        for (int layout : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.what << ", layout " << layout);
            Bytes whole = Header(static_cast<uint8_t>(0xDC + layout));
            whole.Header(layout, 0, SC_BLOCK, 1);
            test::BlockBody body(layout);
            for (int level = 2; level < 257; ++level)
                body.Block(2);
            if (c.member) {
                body.Member(3);
            } else {
                body.Block(2);
            }
            for (int level = 1; level <= 257; ++level)
                body.End();
            whole.v.insert(whole.v.end(), body.bytes().begin(), body.bytes().end());

            const StreamRead first(whole.v);
            ASSERT_NE(first.root, nullptr);
            const Diags refusal{{16, 43, c.deepTag, 256}};
            EXPECT_EQ(first.diags, refusal);
            EXPECT_TRUE(first.failed);

            Diags writeDiags;
            bool written = false;
            const ByteVec bytes =
                WriteWhole(*first.root, static_cast<uint16_t>(layout), &writeDiags, &written);
            EXPECT_TRUE(written);
            EXPECT_EQ(writeDiags, Diags{});
            EXPECT_EQ(bytes, whole.v);
            EXPECT_EQ(WrittenSize(*first.root, static_cast<uint16_t>(layout)) + 28, bytes.size());

            const StreamRead again(bytes);
            ASSERT_NE(again.root, nullptr);
            EXPECT_EQ(again.diags, refusal);
            EXPECT_TRUE(again.failed);
            EXPECT_EQ(test::TreeDifference(*first.root, *again.root), "");
        }
    }
}

// The bytes a write gives, for the trees where the format's own count says
// otherwise: arrays of no elements (not written), a cut length, a count
// with its top bits set, a float array the short form would change, an
// empty list. EncodedSize keeps the format's count.
TEST(StreamWriter, WrittenSizeIsTheBytesWritten) {
    struct Case {
        const char* what;
        void (*build)(FLENT_BLK&);
        uint64_t encoded[3];  // EncodedSize + 28, or 0 when not checked
    };
    const Case cases[] = {
        {"an array of no elements", [](FLENT_BLK& r) { test::AddInts(r, 5, {}); }, {34, 37, 40}},
        {"empty arrays of every class",
         [](FLENT_BLK& r) {
             test::AddInts(r, 5, {});
             test::AddLngs(r, 6, {});
             test::AddFlts(r, 7, {});
             test::AddDbls(r, 8, {});
             test::AddList(r, 9);
         },
         {0, 0, 0}},
        {"a cut length",
         [](FLENT_BLK& r) { test::AddStr(r, 9, "abcdef")->length = 0x10000005; },
         {0, 0, 0}},
        {"a count with its top bits set",
         [](FLENT_BLK& r) {
             test::AddInts(r, 5, {1, 2, 3})->count = 0x40000003;
         },
         {0, 0, 0}},
        {"a float the short form would change",
         [](FLENT_BLK& r) {
             test::AddFlts(r, 7, {1.0f, 1e-40f});
         },
         {0, 0, 0}},
        {"a reserving blob and every other part", [](FLENT_BLK& r) { EveryPart(r); }, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (uint16_t variant : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.what << ", variant " << variant);
            FLENT_BLK root(1, nullptr);
            c.build(root);
            const uint64_t size = WrittenSize(root, variant) + 28;
            if (c.encoded[variant] != 0) {
                EXPECT_EQ(root.EncodedSize(variant) + 28u, c.encoded[variant]);
                EXPECT_EQ(size, 32u + 2 * variant);
            }
            EXPECT_EQ(size, WriteWhole(root, variant).size());
            // After the write's cuts (a cut length may take the short form).
            const uint64_t again = WrittenSize(root, variant) + 28;
            EXPECT_EQ(again, WriteWhole(root, variant).size());
        }
    }
}

// A tree built through the API, written and read back, compares strictly
// equal once the format's exceptions are allowed for, and only then: an
// array of no elements and a list of no members are not written, a blob
// that only reserves room comes back as zeros, a block number of 1024 as 0.
TEST(StreamWriter, ATreeReadBackIsTheTreeWrittenSaveTheFormatsExceptions) {
    FLENT_BLK root(1, nullptr);
    EveryPart(root);
    for (uint16_t variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        const StreamRead whole(WriteWhole(root, variant));
        ASSERT_NE(whole.root, nullptr);
        EXPECT_EQ(whole.diags, Diags{});
        EXPECT_EQ(test::TreeDifference(root, *whole.root, test::ROUND_TRIP_RULES), "");
    }
    struct Case {
        const char* what;
        void (*add)(FLENT_BLK&);
    };
    const Case exceptions[] = {
        {"an array of no elements", [](FLENT_BLK& r) { test::AddLngs(r, 30, {}); }},
        {"a list of no members", [](FLENT_BLK& r) { test::AddList(r, 31); }},
        {"a reserving blob", [](FLENT_BLK& r) { test::AddReservingBlob(r, 32, 3); }},
        {"a block number of 1024", [](FLENT_BLK& r) { test::AddBlock(r, 33)->blockNumber = 1024; }},
    };
    for (const Case& c : exceptions) {
        SCOPED_TRACE(c.what);
        FLENT_BLK tree(1, nullptr);
        test::AddStr(tree, 29, "x");
        c.add(tree);
        const StreamRead back(WriteWhole(tree, 0));
        ASSERT_NE(back.root, nullptr);
        EXPECT_EQ(back.diags, Diags{});
        EXPECT_EQ(test::TreeDifference(tree, *back.root, test::ROUND_TRIP_RULES), "");
        EXPECT_NE(test::TreeDifference(tree, *back.root), "");
    }
}

// The format's block equality stops at the end of the shorter child list;
// the strict comparison does not let a lost trailing entry pass.
TEST(StreamWriter, TheStrictComparisonSeesALostTrailingChild) {
    FLENT_BLK whole(1, nullptr);
    FLENT_BLK cut(1, nullptr);
    for (FLENT_BLK* b : {&whole, &cut}) {
        test::AddStr(*b, 5, "abc");
        test::AddInts(*test::AddBlock(*b, 6), 7, {1, 2});
    }
    test::AddStr(whole, 8, "lost");
    test::AddInts(*static_cast<FLENT_BLK*>(whole.first->next), 9, {3});
    EXPECT_TRUE(whole.Equals(cut));
    EXPECT_EQ(test::TreeDifference(whole, cut), "root: 3 children are 2");
    EXPECT_EQ(test::TreeDifference(cut, whole), "root: 2 children are 3");
    static_cast<FLENT_BLK*>(cut.first->next)->Append(new FLENT_STR(9, cut.first->next));
    test::AddStr(cut, 8, "lost");
    EXPECT_EQ(test::TreeDifference(whole, cut), "root/1/1: kind 1 tag 9 is kind 3 tag 9");
}

}  // namespace
}  // namespace flent
