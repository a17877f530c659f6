// SPDX-License-Identifier: Apache-2.0
// Writing a whole stream: the file header and the root block over every
// writable back-end, byte for byte as the format's worked example lays it
// down, and what a read-only or failing back-end leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "entries/block_reader.h"
#include "entries/stream_writer.h"
#include "stream/backends.h"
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
        EXPECT_TRUE(back.Equals(root));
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

TEST(StreamWriter, TheResultIsTheFailureFlag) {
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

// A string a paged buffer cannot take is left out and the flag stays clear:
// the highest severity tells the caller.
TEST(StreamWriter, AStringLeftOutOfAPagedBufferShowsInTheHighestSeverity) {
    FLENT_BLK root(1, nullptr);
    test::AddStr(root, 979, std::string(100, 'x'));
    FLENT_PGBUF pb{};
    ASSERT_TRUE(InitPagedBuf(&pb, 16, 4));
    FLENT_IO io;
    io.InitPaged(&pb, 0, 0);
    EXPECT_TRUE(WriteStream(io, HEADER_WORDS, root));
    EXPECT_EQ(io.maxSeverity, 16);
    EXPECT_EQ(test::Diags(io), (Diags{{16, 40, 979, 1}}));
    EXPECT_EQ(pb.pos, 4u + 2 + 2);
    io.Done();
    ReleasePagedBuf(&pb);
}

}  // namespace
}  // namespace flent
