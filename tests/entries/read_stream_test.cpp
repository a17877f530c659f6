// SPDX-License-Identifier: Apache-2.0
// ReadStream from a stream's first byte: the magic word cut at every length
// over a file and a flat buffer, the variant from the word's low half, the
// six header words in order, root and nested mode, the deferred blob on and
// off, and another read of the root in place of the tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "entries/read_stream.h"
#include "stream/backends.h"
#include "stream/flent_io.h"
#include "stream/header_codec.h"
#include "tests/blocks_helpers.h"
#include "tests/stream_helpers.h"

namespace flent {
namespace {

using Bytes = std::vector<uint8_t>;

void PutLE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr uint32_t HEADER[6] = {0x01020304, 0x11121314, 0, 0x31323334, 0x41424344, 0x51525354};

// magic, the six header words, a root block with tag 7 holding string 12
// ("ab", which root mode passes over), blob 580 ("xyz") and string 979 ("t").
Bytes WholeStream(uint32_t magic, int layout) {
    Bytes b;
    PutLE32(b, magic);
    for (uint32_t w : HEADER)
        PutLE32(b, w);
    test::BlockBody body(layout);
    body.Block(7).Str16(12, "ab").Blob16(580, "xyz").Str16(979, "t").End();
    b.insert(b.end(), body.bytes().begin(), body.bytes().end());
    return b;
}

// Reads `bytes` from a temporary file (file) or a flat buffer.
StreamRead Read(const Bytes& bytes, bool file, const ReadStreamOptions& options, FLENT_IO& io) {
    if (file) {
        io.Init(test::TempFileWith(bytes), 0, 0x7777);
    } else {
        io.InitFlat(NewFlatBuf(bytes.data(), static_cast<uint32_t>(bytes.size())), 0, 0x7777);
    }
    return ReadStream(io, options);
}

void Finish(FLENT_IO& io, StreamRead& r) {
    delete r.root;
    if (io.file != nullptr) std::fclose(io.file);
    io.Done();
}

TEST(ReadStream, AMagicWordCutShortTellsHowMuchCame) {
    const Bytes whole = WholeStream(FLENT_MAGIC + 1, 1);
    for (bool file : {false, true}) {
        for (uint32_t cut = 0; cut < 4; ++cut) {
            SCOPED_TRACE((file ? "file, cut at " : "flat, cut at ") + std::to_string(cut));
            FLENT_IO io;
            StreamRead r = Read(Bytes(whole.begin(), whole.begin() + cut), file, {}, io);
            EXPECT_EQ(r.magicBytes, cut);
            EXPECT_EQ(r.variant, 0xFFFF);
            EXPECT_EQ(r.magic, 0u);
            EXPECT_EQ(r.root, nullptr);
            EXPECT_FALSE(r.noStorage);
            EXPECT_TRUE(r.failed);
            Finish(io, r);
        }
    }
}

TEST(ReadStream, VariantFromTheLowHalfAndTheHeaderWordsInOrder) {
    struct {
        uint32_t magic;
        int layout;
        uint16_t variant;
    } const cases[] = {
        {FLENT_MAGIC, 0, 0},
        {FLENT_MAGIC + 2, 2, 2},
        // The upper half is not examined.
        {0xABCD0000u | ((FLENT_MAGIC + 1) & 0xFFFF), 1, 1},
    };
    for (const auto& c : cases) {
        for (bool file : {false, true}) {
            SCOPED_TRACE(std::to_string(c.magic) + (file ? " file" : " flat"));
            FLENT_IO io;
            StreamRead r = Read(WholeStream(c.magic, c.layout), file, {}, io);
            EXPECT_EQ(r.magicBytes, 4u);
            EXPECT_EQ(r.magic, c.magic);
            EXPECT_EQ(r.variant, c.variant);
            EXPECT_EQ(io.variant, c.variant);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(r.header[i], HEADER[i]) << i;
            ASSERT_NE(r.root, nullptr);
            EXPECT_EQ(r.root->tag, 7u);
            EXPECT_FALSE(r.failed);
            EXPECT_EQ(io.errFirst, nullptr);
            Finish(io, r);
        }
    }
}

TEST(ReadStream, RootModeDeferralAndTheRootsOwnRead) {
    const Bytes stream = WholeStream(FLENT_MAGIC, 0);
    // Root mode, deferral on: string 12 passed over, the blob deferred.
    {
        FLENT_IO io;
        StreamRead r = Read(stream, true, {}, io);
        ASSERT_NE(r.root, nullptr);
        EXPECT_EQ(r.root->Find(12, KIND_STR), nullptr);
        EXPECT_EQ(r.root->Find(580, KIND_BSTR), nullptr);
        EXPECT_GT(io.blobPos, 0);
        EXPECT_NE(r.root->Find(979, KIND_STR), nullptr);
        Finish(io, r);
    }
    // Nested mode, deferral off: every entry is read.
    {
        ReadStreamOptions options;
        options.mode = READ_NESTED;
        options.deferBlob = false;
        FLENT_IO io;
        StreamRead r = Read(stream, false, options, io);
        ASSERT_NE(r.root, nullptr);
        EXPECT_NE(r.root->Find(12, KIND_STR), nullptr);
        EXPECT_NE(r.root->Find(580, KIND_BSTR), nullptr);
        EXPECT_EQ(io.blobPos, 0);
        Finish(io, r);
    }
    // Another read of the root: it gets the root, standing after its word.
    {
        static int calls;
        calls = 0;
        ReadStreamOptions options;
        options.readRoot = [](FLENT_BLK* root, FLENT_IO& io) {
            ++calls;
            EXPECT_EQ(root->tag, 7u);
            EXPECT_EQ(root->first, nullptr);
            uint32_t word = 0;  // string 12's header word
            ASSERT_TRUE(io.ReadHeaderWord(&word, 0));
            EXPECT_EQ(io.HeaderTag(word), 12);
            EXPECT_EQ(io.HeaderCount(word), SC_STR16);
        };
        FLENT_IO io;
        StreamRead r = Read(stream, false, options, io);
        EXPECT_EQ(calls, 1);
        ASSERT_NE(r.root, nullptr);
        EXPECT_EQ(r.root->first, nullptr);
        Finish(io, r);
    }
}

}  // namespace
}  // namespace flent
