// SPDX-License-Identifier: Apache-2.0
// Reading the file header: the magic word and its variant, the six header
// words with the array key, the root block's opening word, short streams, and
// the paged buffer whose streams carry no header words.
#include <gtest/gtest.h>

#include <vector>

#include "stream/backends.h"
#include "stream/flent_io.h"
#include "tests/stream_helpers.h"

namespace flent {
namespace {

using test::Bytes;
using test::Diag;
using test::Diags;
using test::FileStream;

// Magic word, six distinct header words, then `root` as raw bytes.
Bytes Header(uint32_t magic, const std::vector<uint8_t>& root) {
    Bytes b;
    b.U32(magic);
    for (uint32_t w = 1; w <= 6; ++w)
        b.U32(0xA0000000u + w);
    b.v.insert(b.v.end(), root.begin(), root.end());
    return b;
}

TEST(ReadFileHeader, StoresTheHeaderWordsAndTheKey) {
    FileStream s(Header(0x12EF54DC, {0x01, 0x04, 0xEE}), 0, 0x5555);
    uint32_t root = 0;
    EXPECT_TRUE(s.io.ReadFileHeader(&root, false));
    EXPECT_EQ(root, 0x0401u);
    EXPECT_EQ(s.io.key, 0xA0000003u);
    const uint32_t words[5] = {0xA0000001, 0xA0000002, 0xA0000004, 0xA0000005, 0xA0000006};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.io.headerWords[i], words[i]) << i;
    EXPECT_EQ(std::ftell(s.file), 30);  // nothing after the root word is read
    EXPECT_FALSE(s.io.failed);
    EXPECT_TRUE(Diags(s.io).empty());
}

TEST(ReadFileHeader, OnlyABlockOpeningIsAcceptedAndItsTagIsNotChecked) {
    struct Case {
        const char* name;
        uint32_t magic;
        std::vector<uint8_t> root;
        bool accepted;
    } const cases[] = {
        {"v0 block, tag 1", 0x12EF54DC, {0x01, 0x04}, true},
        {"v0 block, tag 1023", 0x12EF54DC, {0xFF, 0x07}, true},
        {"v0 block, tag 0", 0x12EF54DC, {0x00, 0x04}, true},
        {"v0 attribute word", 0x12EF54DC, {0x01, 0x20}, false},
        {"v0 end marker", 0x12EF54DC, {0x01, 0x00}, false},
        {"v0 string", 0x12EF54DC, {0x01, 0x08}, false},
        {"v0 list member", 0x12EF54DC, {0x01, 0x10}, false},
        {"v0 type 2 count 1", 0x12EF54DC, {0x01, 0x44}, false},
        {"v1 block", 0x12EF54DD, {0x00, 0x40, 0x01}, true},
        {"v1 block, tag 16383", 0x12EF54DD, {0x00, 0x7F, 0xFF}, true},
        {"v1 type 8", 0x12EF54DD, {0x40, 0x40, 0x01}, false},
        {"v2 block", 0x12EF54DE, {0x01, 0x00, 0x01, 0x00}, true},
        {"v2 block, tag 0xFFFF", 0x12EF54DE, {0xFF, 0xFF, 0x01, 0x00}, true},
        {"v2 type 1", 0x12EF54DE, {0x01, 0x00, 0x01, 0x01}, false},
        {"v2 count 2", 0x12EF54DE, {0x01, 0x00, 0x02, 0x00}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileStream s(Header(c.magic, c.root));
        uint32_t root = 0;
        EXPECT_EQ(s.io.ReadFileHeader(&root, false), c.accepted);
        EXPECT_FALSE(s.io.failed);
        EXPECT_TRUE(Diags(s.io).empty());
    }
}

TEST(ReadFileHeader, MagicWordSetsTheVariantOnlyForItsThreeValues) {
    struct Case {
        uint32_t magic;
        uint16_t before, after;
    } const cases[] = {
        {0x12EF54DC, 2, 0}, {0x12EF54DD, 0, 1},           {0x12EF54DE, 0, 2},
        {0x12EF54DF, 1, 1}, {0x12EF54DF, 7, 7},           {0x12EF54DB, 2, 2},
        {0x00000000, 1, 1}, {0xFFFFFFFF, 0xFFFF, 0xFFFF}, {0x12EF54DD + 0x10000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.magic << " from " << c.before);
        // The root word is given in the layout the variant ends up with.
        Bytes b;
        b.U32(c.magic);
        for (int w = 0; w < 6; ++w)
            b.U32(0);
        const int layout = c.after == 1 ? 1 : c.after == 2 ? 2 : 0;
        b.Header(layout, 0, 1, 1);
        FileStream s(b, c.before);
        uint32_t root = 0;
        EXPECT_TRUE(s.io.ReadFileHeader(&root, false));
        EXPECT_EQ(s.io.variant, c.after);
        EXPECT_TRUE(Diags(s.io).empty());
    }
}

TEST(ReadFileHeader, MagicAlreadyReadStartsAtTheHeaderWords) {
    Bytes b;
    for (uint32_t w = 1; w <= 6; ++w)
        b.U32(w);
    b.Header(1, 0, 1, 5);
    FileStream s(b, 1);
    uint32_t root = 0;
    EXPECT_TRUE(s.io.ReadFileHeader(&root, true));
    EXPECT_EQ(root, 0x004005u);
    EXPECT_EQ(s.io.key, 3u);
    EXPECT_EQ(s.io.variant, 1);
}

TEST(ReadFileHeader, ShortStreamsReturnFalse) {
    const Bytes full = Header(0x12EF54DC, {0x01, 0x04});  // 30 bytes
    struct Case {
        size_t length;
        std::vector<Diag> diags;
    } const cases[] = {
        {0, {}},                 // no magic word
        {2, {{16, 12, 0, 2}}},   // half a magic word
        {4, {}},                 // ends before header word 1
        {10, {{16, 12, 0, 2}}},  // inside header word 2
        {14, {{16, 12, 0, 2}}},  // inside the key
        {27, {{16, 12, 0, 2}}},  // inside header word 6
        {28, {}},                // ends where the root word would start
        {29, {{16, 11, 0, 2}}},  // half a root word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        FileStream s(std::vector<uint8_t>(full.v.begin(), full.v.begin() + c.length), 0);
        uint32_t root = 0xDEAD;
        EXPECT_FALSE(s.io.ReadFileHeader(&root, false));
        EXPECT_EQ(root, 0u);
        EXPECT_TRUE(s.io.failed);
        EXPECT_EQ(Diags(s.io), c.diags);
    }
    // In variant 1 a missing root word is reported.
    const Bytes v1 = Header(0x12EF54DD, {});
    FileStream s(v1);
    uint32_t root = 0;
    EXPECT_FALSE(s.io.ReadFileHeader(&root, false));
    EXPECT_EQ(Diags(s.io), (std::vector<Diag>{{16, 11, 0, 2}}));
}

// A stream in a paged buffer has no header words: the root word follows the
// magic word and the key stays as the context was set up.
TEST(ReadFileHeader, PagedBufferStreamsCarryNoHeaderWords) {
    struct Case {
        bool magicRead;
        Bytes bytes;
        uint16_t variantAfter;
    } const cases[] = {
        {false, Bytes().U32(0x12EF54DE).Header(2, 0, 1, 9), 2},
        {false, Bytes().U32(0x12EF54DC).Header(0, 0, 1, 9), 0},
        {true, Bytes().Header(1, 0, 1, 9), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variantAfter);
        FLENT_PGBUF paged;
        ASSERT_TRUE(InitPagedBuf(&paged, 16, 4));
        ASSERT_TRUE(paged.Write(c.bytes.v.data(), static_cast<uint32_t>(c.bytes.v.size())));
        ASSERT_TRUE(paged.Write("\x77\x77\x77\x77", 4));  // what follows the root word
        paged.pos = 0;
        FLENT_IO io;
        io.InitPaged(&paged, 0xCAFE, c.magicRead ? 1 : 0);
        uint32_t root = 0;
        EXPECT_TRUE(io.ReadFileHeader(&root, c.magicRead));
        EXPECT_EQ(io.HeaderTag(root), 9);
        EXPECT_EQ(io.variant, c.variantAfter);
        EXPECT_EQ(io.key, 0xCAFEu);
        for (uint32_t w : io.headerWords)
            EXPECT_EQ(w, 0u);
        EXPECT_EQ(paged.pos, c.bytes.v.size());
        EXPECT_TRUE(Diags(io).empty());
        io.Done();
        ReleasePagedBuf(&paged);
    }
}

}  // namespace
}  // namespace flent
