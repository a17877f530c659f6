// SPDX-License-Identifier: Apache-2.0
// A root block read from a file goes through the reader's read-ahead, one
// from a flat buffer reads the buffer's bytes in place. From a file, the
// diagnostics, the deferred blob's position and where the caller's FILE
// stands afterwards (position and end-of-file indicator) are those of the same
// body read in nested mode, which reads the file with plain freads; so is the
// tree, but for what root mode passes over. From a flat buffer, everything
// is what a caller stream over the same bytes gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "entries/block_reader.h"
#include "stream/backends.h"
#include "tests/blocks_helpers.h"

namespace flent {
namespace {

using test::BlockBody;
using test::BodyRead;
using test::Describe;

struct Case {
    const char* name;
    void (*build)(BlockBody&);
    bool atEnd;              // the read ends at the end of the file (the indicator is set)
    bool rootSkips = false;  // root mode passes over something nested mode reads
};

void Many(BlockBody& b, int n) {
    for (int i = 0; i < n; ++i)
        b.Block(static_cast<uint32_t>(1 + i % 900)).Ints(1, {1, 2}).Str16(2, "some text").End();
}

const Case READ_AHEAD_CASES[] = {
    {"complete, bytes after it", [](BlockBody& b) { b.Ints(5, {1}).End().Fill(100, 0xAB); }, false},
    {"complete, nothing after it", [](BlockBody& b) { b.Ints(5, {1}).End(); }, false},
    {"cut inside a string",
     [](BlockBody& b) {
         b.Hdr(0, SC_STR16, 6).U16(40).Raw({'a', 'b'});
     },
     true},
    {"cut inside a header word", [](BlockBody& b) { b.Ints(5, {1}).U8(0x01); }, true},
    {"passed-over root string",
     [](BlockBody& b) { b.Str16(12, "skipped").Ints(5, {3}).End().Fill(10, 1); }, false, true},
    {"deferred blob", [](BlockBody& b) { b.Blob16(580, "blob bytes").Lngs(4, {2}).End().U8(7); },
     false},
    {"array larger than the read-ahead",
     [](BlockBody& b) {
         b.Array32(5, (3u << 30) | 6000).Fill(24000, 0x11).Ints(6, {1}).End().Fill(5, 0);
     },
     false},
    {"many entries across refills", [](BlockBody& b) { Many(b, 3000), b.End().Fill(3, 9); }, false},
    {"many entries, cut", [](BlockBody& b) { Many(b, 3000); }, true},
};

TEST(ReadAhead, ARootReadFromAFileLeavesEverythingAsPlainReadsWould) {
    for (const Case& c : READ_AHEAD_CASES) {
        SCOPED_TRACE(c.name);
        BlockBody b(0);
        c.build(b);

        BodyRead plain(b);
        plain.Read(READ_NESTED);
        BodyRead r(b);
        r.Read(READ_ROOT);
        EXPECT_FALSE(r.fs.io.ReadingAhead());
        if (!c.rootSkips) {
            EXPECT_EQ(Describe(r.root), Describe(plain.root));
        }
        EXPECT_EQ(r.Diagnostics(), plain.Diagnostics());
        EXPECT_EQ(r.fs.io.failed, plain.fs.io.failed);
        EXPECT_EQ(r.fs.io.blobPos, plain.fs.io.blobPos);
        EXPECT_EQ(r.Position(), plain.Position());
        EXPECT_EQ(std::feof(r.fs.file) != 0, c.atEnd);
        EXPECT_EQ(std::feof(plain.fs.file) != 0, c.atEnd);
    }
}

// A root block read from a flat buffer reads the buffer's bytes in place: the
// tree, diagnostics, blob position and the buffer's position afterwards are
// those of the same read from a caller stream over the same bytes, which
// also delivers all or nothing.
TEST(ReadAhead, ARootReadFromAFlatBufferLeavesItsPositionAsPlainReadsWould) {
    for (const Case& c : READ_AHEAD_CASES) {
        SCOPED_TRACE(c.name);
        BlockBody b(0);
        c.build(b);

        test::TellFailStream stream(b.bytes());
        stream.tellFails = false;
        FLENT_IO plain{};
        plain.InitUser(&stream, 0, 0);
        FLENT_BLK expected(1, nullptr);
        ReadBlockBody(&expected, plain, READ_ROOT);

        FLENT_IO flat{};
        flat.InitFlat(NewFlatBuf(b.bytes().data(), static_cast<uint32_t>(b.size())), 0, 0);
        ASSERT_NE(flat.flatBuf, nullptr);
        FLENT_BLK root(1, nullptr);
        ReadBlockBody(&root, flat, READ_ROOT);
        EXPECT_FALSE(flat.ReadingAhead());
        EXPECT_EQ(Describe(root), Describe(expected));
        EXPECT_EQ(test::Diags(flat), test::Diags(plain));
        EXPECT_EQ(flat.failed, plain.failed);
        EXPECT_EQ(flat.blobPos, plain.blobPos);
        EXPECT_EQ(flat.flatBuf->pos, stream.pos);
        flat.Done();
        plain.Done();
    }
}

}  // namespace
}  // namespace flent
