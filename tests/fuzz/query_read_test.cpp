// SPDX-License-Identifier: Apache-2.0
// The query read against the full read: every sample, every hand-built seed,
// every saved fuzz input of every target that reads streams, and a series of
// generated streams shaped like sizes-table files (the looked-up tags in
// every form, repeated, nested, under wide tags and next to the tags the
// reader treats specially), each whole and cut at many points, read under
// every set-up. The exports must be unable to tell the two reads apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "entries/block_reader.h"
#include "entries/query_read.h"
#include "entries/query_stream.h"
#include "fuzz/query_read_harness.h"
#include "interface/sizes_lookup.h"
#include "stream/backends.h"
#include "stream/flent_io.h"
#include "tests/blocks_helpers.h"
#include "tests/fuzz/seed_fixtures.h"

namespace flent {
namespace {

namespace fs = std::filesystem;
using fuzz::Backend;
using fuzz::ReadConfig;
using Stream = std::vector<uint8_t>;

fs::path RepoDir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

std::vector<std::pair<std::string, Stream>> Files(const fs::path& dir) {
    std::vector<std::pair<std::string, Stream>> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out.push_back({e.path().filename().string(), Stream(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>())});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every back-end, with the variant from the magic word as the exports take
// it, and once through ReadFileHeader.
std::vector<ReadConfig> Setups() {
    std::vector<ReadConfig> out;
    for (int b = 0; b < fuzz::BACKEND_COUNT; ++b) {
        ReadConfig c;
        c.backend = static_cast<Backend>(b);
        out.push_back(c);
    }
    ReadConfig header;
    header.magicRead = false;
    out.push_back(header);
    return out;
}

void ExpectAlike(const Stream& stream, const std::string& what,
                 const std::vector<ReadConfig>& setups) {
    for (const ReadConfig& c : setups) {
        const std::vector<std::string> problems =
            fuzz::CheckQueryRead(stream.data(), stream.size(), c);
        EXPECT_TRUE(problems.empty()) << what << ":\n" << problems.front();
    }
}

TEST(QueryRead, SamplesAndSeedsReadAlike) {
    const std::vector<ReadConfig> setups = Setups();
    const auto samples = Files(RepoDir() / "examples");
    ASSERT_GE(samples.size(), 5u);
    for (const auto& [name, bytes] : samples) {
        ExpectAlike(bytes, "examples/" + name, setups);
        // Cut at every offset: the reads must stop alike.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            ExpectAlike(Stream(bytes.begin(), bytes.begin() + cut), name + " cut", {setups[2]});
    }
    for (const test::SeedStream& s : test::HandBuiltSeeds())
        ExpectAlike(s.bytes, s.name, setups);
}

TEST(QueryRead, SavedFuzzInputsReadAlike) {
    size_t inputs = 0;
    // Inputs with control bytes in front of the stream.
    for (const char* dir :
         {"corpus", "regressions", "corpus_query_read", "regressions_query_read"}) {
        for (const auto& [name, bytes] : Files(RepoDir() / "fuzz" / dir)) {
            ++inputs;
            const std::vector<std::string> problems =
                fuzz::CheckQueryInput(bytes.data(), bytes.size());
            EXPECT_TRUE(problems.empty()) << dir << "/" << name << ":\n" << problems.front();
        }
    }
    // Whole files, as the exports target keeps them.
    for (const char* dir : {"corpus_exports", "regressions_exports"}) {
        for (const auto& [name, bytes] : Files(RepoDir() / "fuzz" / dir)) {
            ++inputs;
            ExpectAlike(bytes, std::string(dir) + "/" + name, Setups());
        }
    }
    EXPECT_GE(inputs, 15u) << "fuzz inputs missing";
}

// ------------------------------------------------------------ generated

class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    unsigned Below(unsigned n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state_ >> 33) % n);
    }

  private:
    uint64_t state_;
};

// Tags that matter to the look-ups or to the reader, and their wide forms.
uint32_t PickTag(Rng& r, int layout) {
    static const uint32_t LOOKED_TAGS[] = {979, 989, 971, 793, 979, 989, 971, 793, 3, 94,
                                           95,  98,  580, 12,  37,  316, 288, 290, 7, 40};
    const uint32_t tag = LOOKED_TAGS[r.Below(sizeof LOOKED_TAGS / sizeof LOOKED_TAGS[0])];
    if (layout != 0 && r.Below(6) == 0) return tag + 1024 * (1 + r.Below(3));
    return tag;
}

std::string Text(Rng& r) {
    static const char* TEXTS[] = {"", "abc", "a\0c", "rows=3", "x"};
    const char* t = TEXTS[r.Below(5)];
    return std::string(t, t == TEXTS[2] ? 3 : std::char_traits<char>::length(t));
}

void Children(test::BlockBody& b, Rng& r, int depth);

void Child(test::BlockBody& b, Rng& r, int depth) {
    const int layout = b.layout();
    const uint32_t tag = PickTag(r, layout);
    switch (r.Below(depth < 3 ? 22 : 18)) {
        case 0:
            b.Str16(tag, Text(r));
            break;
        case 1:
            b.Str32(tag, Text(r));
            break;
        case 2:
            b.Blob16(tag, Text(r));
            break;
        case 3:
            b.Blob32(tag, Text(r));
            break;
        case 4:
            b.Lngs(tag, {static_cast<int32_t>(r.Below(3))});
            break;
        case 5:
            b.Lngs(tag, {1, 7});
            break;
        case 6:
            b.LngsU16(tag, {static_cast<int32_t>(r.Below(8))});
            break;
        case 7:
            b.Array32(tag, 0xC0000001u).U32(r.Below(3));
            break;
        case 8:
            b.Array32(tag, r.Below(2) == 0 ? 0x40000002u : 0x00000004u).U32(5).U32(6);
            break;
        case 9:
            b.Ints(tag, {1, 2});
            break;
        case 10:
            // Out of range once the key is removed: a warning in the short form.
            b.Flts(tag, {1.0f, r.Below(2) == 0 ? 1.0e30f : 2.0f}, test::SEED_KEY);
            break;
        case 11:
            b.FltsU16(tag, {1.0f}, test::SEED_KEY);
            break;
        case 12:
            b.UserByte(r.Below(2), static_cast<uint8_t>(r.Below(2)));
            break;
        case 13:
            b.Number(static_cast<uint16_t>(r.Below(2)));
            break;
        case 14:
            b.Name(r.Below(2) == 0 ? "n" : "");
            break;
        case 15:
            if (layout != 0) {
                b.Hdr(r.Below(2) == 0 ? 9 : 0, r.Below(2) == 0 ? 9 : 0, tag);
            } else {
                b.Text32(SC_STR32, tag, "").U32(0x10000000u);  // a length refused on reading
            }
            break;
        case 16:
            // A claim the stream cannot back.
            b.Hdr(0, SC_ARRAY32, tag).U32(0xC0000000u + 1000 + r.Below(3));
            break;
        case 17:
            b.Hdr(WT_LNG_U16, 0, tag).U16(static_cast<uint16_t>(3 + r.Below(3))).U32(1);
            break;
        case 18:
        case 19:
            b.Block(tag);
            Children(b, r, depth + 1);
            b.End();
            break;
        default:
            b.Member(tag);
            Children(b, r, depth + 1);
            b.End();
            break;
    }
}

// An entry under `tag` in one of the forms the look-ups care about.
void Looked(test::BlockBody& b, Rng& r, uint32_t tag) {
    switch (r.Below(9)) {
        case 0:
            b.Str16(tag, Text(r));
            break;
        case 1:
            b.Str32(tag, Text(r));
            break;
        case 2:
            b.Blob16(tag, Text(r));
            break;
        case 3:
            b.Lngs(tag, {static_cast<int32_t>(r.Below(3))});
            break;
        case 4:
            b.Lngs(tag, {1, 7});
            break;
        case 5:
            b.LngsU16(tag, {static_cast<int32_t>(r.Below(8))});
            break;
        case 6:
            b.Array32(tag, 0xC0000001u).U32(r.Below(3));
            break;
        case 7:
            b.Ints(tag, {1});
            break;
        default:
            Child(b, r, 2);
            break;
    }
}

uint32_t Widened(Rng& r, int layout, uint32_t tag) {
    return layout != 0 && r.Below(5) == 0 ? tag + 1024 * (1 + r.Below(3)) : tag;
}

void Children(test::BlockBody& b, Rng& r, int depth) {
    const unsigned n = r.Below(depth == 0 ? 12 : 5);
    for (unsigned i = 0; i < n; ++i) {
        // The root holds the data and the sizes block often, also more than once.
        switch (depth == 0 ? r.Below(4) : 3) {
            case 0:
                Looked(b, r, Widened(r, b.layout(), 979));
                break;
            case 1: {
                b.Block(Widened(r, b.layout(), 989));
                const unsigned m = r.Below(6);
                for (unsigned k = 0; k < m; ++k) {
                    Looked(b, r, Widened(r, b.layout(), r.Below(2) == 0 ? 971 : 793));
                }
                b.End();
                break;
            }
            default:
                Child(b, r, depth);
                break;
        }
    }
}

// A block with tag 3 whose children let its number be inferred, given again
// with a number of its own: the second number warns only after inference.
void InferredBlock(test::BlockBody& b, Rng& r) {
    const uint32_t length = r.Below(2) == 0 ? 1024 : 1000;
    b.Block(3);
    b.Hdr(WT_FLT_U16, 0, 94).U16(static_cast<uint16_t>(2 * length)).Fill(8 * length, 0);
    b.Hdr(WT_LNG_U16, 0, 98).U16(static_cast<uint16_t>(length)).Fill(4 * length, 0);
    b.Str16(95, std::string(length, 'x'));
    b.End();
    b.Block(3).Number(5).End();
}

Stream Generated(uint64_t seed) {
    Rng r(seed);
    const int layout = static_cast<int>(seed % 3);
    test::BlockBody b(layout);
    if (r.Below(8) == 0) InferredBlock(b, r);
    Children(b, r, 0);
    b.End();
    return test::WholeStream(layout, b.bytes());
}

TEST(QueryRead, GeneratedSizesFilesReadAlike) {
    const std::vector<ReadConfig> setups = Setups();
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        const Stream whole = Generated(seed);
        const std::string what = "generated stream " + std::to_string(seed);
        ExpectAlike(whole, what, seed % 10 == 0 ? setups : std::vector<ReadConfig>{setups[2]});
        // Cut at a few points, one of them inside the last few bytes.
        Rng r(seed + 7);
        for (int i = 0; i < 6; ++i) {
            const size_t cut = i == 0 ? whole.size() - 1 - r.Below(4)
                                      : r.Below(static_cast<unsigned>(whole.size()));
            ExpectAlike(Stream(whole.begin(), whole.begin() + cut),
                        what + " cut at " + std::to_string(cut), {setups[i % 2 == 0 ? 2 : 0]});
        }
    }
}

// Streams larger than the file reads' window: blocks of many leaves under
// tags from the whole 10-bit range (and wide ones), new and repeated, in
// every form a reader passes over, with the looked-up tags among them,
// floats in and out of range, strings of up to three text chunks and
// payloads that straddle the window's edges.
void Leaf(test::BlockBody& b, Rng& r, uint32_t tag) {
    const uint32_t count = r.Below(b.layout() == 0 ? 8 : 12);
    switch (r.Below(11)) {
        case 0:
            b.Hdr(WT_INT_SHORT, count, tag).Fill(2 * (count + 1), 7);
            break;
        case 1:
            b.Hdr(WT_LNG_SHORT, count, tag).Fill(4 * (count + 1), 9);
            break;
        case 2: {
            b.Hdr(WT_FLT_SHORT, count, tag);
            const bool bad = r.Below(40) == 0;
            for (uint32_t i = 0; i <= count; ++i)
                b.F32(bad && i == count ? 3.0e7f : 0.5f * static_cast<float>(i), test::SEED_KEY);
            break;
        }
        case 3: {
            const uint16_t n = static_cast<uint16_t>(r.Below(40));
            b.Hdr(WT_INT_U16, 0, tag).U16(n).Fill(2u * n, 5);
            break;
        }
        case 4: {
            const uint16_t n = static_cast<uint16_t>(r.Below(2) == 0 ? r.Below(8) : r.Below(900));
            b.Hdr(r.Below(2) == 0 ? WT_LNG_U16 : WT_FLT_U16, 0, tag).U16(n).Fill(4u * n, 3);
            break;
        }
        case 5:
        case 6: {
            const uint32_t n = r.Below(8) == 0 ? r.Below(3000) : 5 + r.Below(11);
            b.Str16(tag, std::string(n, 'q'));
            break;
        }
        case 7:
            b.Blob16(tag, std::string(r.Below(30), 'b'));
            break;
        case 8:
            b.Str32(tag, std::string(r.Below(20), 's'));
            break;
        case 9: {
            const uint32_t n = r.Below(4);
            b.Array32(tag, 0xC0000000u + n).Fill(4 * n, 1);
            break;
        }
        default:
            b.Hdr(WT_INT_SHORT, 0, tag).U16(1);
            break;
    }
}

uint32_t LeafTag(Rng& r, int layout, uint32_t block) {
    static const uint32_t SPECIAL[] = {979, 971, 793, 580, 12, 37, 316, 288, 3, 989};
    if (r.Below(50) == 0) return SPECIAL[r.Below(10)];
    // Mostly new tags, some repeated within the block.
    uint32_t tag = r.Below(6) == 0 ? 1 + r.Below(8) : 1 + (block * 37 + r.Below(1023)) % 1023;
    if (layout != 0 && r.Below(10) == 0) tag += 1024 * (1 + r.Below(3));
    return tag;
}

Stream LargeGenerated(uint64_t seed) {
    Rng r(seed);
    const int layout = static_cast<int>(seed % 3);
    test::BlockBody b(layout);
    const uint32_t blocks = 20 + r.Below(40);
    for (uint32_t k = 0; k < blocks; ++k) {
        // Leaves in the root too, where root mode passes some strings over.
        for (uint32_t i = r.Below(6); i > 0; --i)
            Leaf(b, r, LeafTag(r, layout, k));
        const uint32_t blockTag = r.Below(12) == 0 ? 989 : 1 + r.Below(200);
        if (r.Below(10) == 0) {
            b.Member(blockTag);
        } else {
            b.Block(blockTag);
        }
        const uint32_t leaves = 50 + r.Below(400);
        for (uint32_t i = 0; i < leaves; ++i) {
            Leaf(b, r, LeafTag(r, layout, k));
            if (r.Below(120) == 0) b.Block(1 + r.Below(60)).End();
        }
        b.End();
    }
    b.End();
    return test::WholeStream(layout, b.bytes());
}

TEST(QueryRead, LargeStreamsReadAlike) {
    ReadConfig file;
    file.backend = Backend::TempFile;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        const Stream whole = LargeGenerated(seed);
        const std::string what = "large stream " + std::to_string(seed);
        ExpectAlike(whole, what, {file});
        Rng r(seed + 11);
        for (int i = 0; i < 4; ++i) {
            // Near a multiple of the window, or anywhere.
            size_t cut = r.Below(static_cast<unsigned>(whole.size()));
            if (i < 2) cut = (cut / 65536 + 1) * 65536 - 8 + r.Below(16);
            if (cut >= whole.size()) cut = whole.size() - 1;
            ExpectAlike(Stream(whole.begin(), whole.begin() + cut),
                        what + " cut at " + std::to_string(cut), {file});
        }
    }
}

// The range check of short-form floats at its edges, for the first, second
// and a later element, with and without the key: both reads must warn alike.
TEST(QueryRead, FloatRangeEdgesAlike) {
    const uint32_t EDGES[] = {
        0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x03FFFFFFu, 0x04000000u,
        0x84000000u, 0x7B7FFFFFu, 0x7B800000u, 0x4B371AFFu, 0x4B371B00u, 0xCB371AFFu,
        0xCB371B00u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x3F800000u, 0xBF800000u,
    };
    const uint32_t ONE = 0x3F800000u;
    for (int layout = 0; layout < 3; ++layout) {
        for (const uint32_t key : {0u, test::SEED_KEY}) {
            for (const uint32_t bits : EDGES) {
                for (unsigned at = 0; at < 3; ++at) {
                    test::BlockBody b(layout);
                    b.Ints(5, {1}).Block(6).Ints(5, {1});
                    b.Hdr(WT_FLT_SHORT, at, 7);
                    for (unsigned i = 0; i <= at; ++i)
                        b.U32((i == at ? bits : ONE) ^ key);
                    b.End().End();
                    std::vector<uint8_t> whole = test::WholeStream(layout, b.bytes());
                    // The key is the third header word, after the magic word and two others.
                    StoreLE32(whole.data() + 12, key);
                    char what[80];
                    std::snprintf(what, sizeof what, "layout %d key %08x bits %08x at %u", layout,
                                  key, bits, at);
                    ExpectAlike(whole, what, Setups());
                }
            }
        }
    }
}

// A short float array of one or two elements in range, followed by a leaf
// whose first bytes, taken as a float, would fail the range check: only the
// array's own elements may be checked.
TEST(QueryRead, FloatsAreCheckedWithoutTheBytesAfterThem) {
    for (const uint32_t key : {0u, test::SEED_KEY}) {
        for (const bool two : {false, true}) {
            // The upper half of the next four bytes, unkeyed, is that of an infinity.
            const auto after = static_cast<int16_t>(0x7F80u ^ (key >> 16));
            test::BlockBody b(0);
            b.Ints(5, {1}).Block(6).Ints(5, {1});
            if (two) {
                b.Flts(7, {1.0f, 2.0f}, key);
            } else {
                b.Flts(7, {1.0f}, key);
            }
            b.Ints(8, {after, 1, 1}).Ints(9, {1, 1, 1}).End().End();
            std::vector<uint8_t> whole = test::WholeStream(0, b.bytes());
            StoreLE32(whole.data() + 12, key);
            char what[64];
            std::snprintf(what, sizeof what, "key %08x, %s float", key, two ? "two" : "one");
            ExpectAlike(whole, what, Setups());
        }
    }
}

// What the full read leaves in the context, from a flat buffer.
struct Ending {
    bool failed;
    uint16_t maxSeverity;
    bool operator==(const Ending&) const = default;
};

Ending FullRead(const Stream& stream) {
    FLENT_IO io{};
    io.InitFlat(NewFlatBuf(stream.data(), static_cast<uint32_t>(stream.size())), 0, 0);
    uint8_t m[4] = {0, 0, 0, 0};
    io.ReadBytes(m, 4);
    io.variant = static_cast<uint16_t>(LoadLE16(m) - 0x54DC);
    uint32_t word = 0;
    if (io.ReadFileHeader(&word, true)) {
        FLENT_BLK root(io.HeaderTag(word), nullptr);
        ReadBlockBody(&root, io, READ_ROOT);
    }
    const Ending e{io.failed, io.maxSeverity};
    io.Done();
    return e;
}

// What the exports see of a read from a file.
struct FileSeen {
    bool failed;
    uint16_t maxSeverity;
    int32_t data;  // the sizes-table data's answer
    bool operator==(const FileSeen&) const = default;
};

FileSeen ReadFile(FILE* f, bool query) {
    std::rewind(f);
    FLENT_IO io{};
    io.Init(f, 0, 0);
    FileSeen seen{false, 0, -1};
    uint32_t word = 0;
    if (io.ReadFileHeader(&word, false)) {
        FLENT_BLK root(io.HeaderTag(word), nullptr);
        if (query) {
            QueryReadRoot(&root, io);
        } else {
            ReadBlockBody(&root, io, READ_ROOT);
        }
        seen.data = sizes::LookUpSizesData(root).answer;
    }
    seen.failed = io.failed;
    seen.maxSeverity = io.maxSeverity;
    io.Done();
    return seen;
}

// An array with a 32-bit count word under a tag the block already holds is
// passed over when its payload is below 2^26 bytes and refused from 2^26 on,
// in every element size. Its bytes are there (a temporary file with a hole
// where they stand) and a sizes-table string follows them, so a read that
// moves past a refused array, or refuses one it should pass over, finds
// another string. The query read passes over through its window.
TEST(QueryRead, ArraysPassedOverAtTheSizeLimitAlike) {
    struct Case {
        uint32_t tag;
        uint32_t countWord;
        uint64_t bytes;  // the payload the count word gives
    };
    constexpr uint64_t LIMIT = uint64_t{1} << 26;
    const Case cases[] = {
        {7, 0x01FFFFFFu, LIMIT - 2},        {7, 0x02000000u, LIMIT},
        {7, 0x80FFFFFFu, LIMIT - 4},        {7, 0x81000000u, LIMIT},
        {7, 0xC0FFFFFFu, LIMIT - 4},        {7, 0xC1000000u, LIMIT},
        {288, 0x007FFFFFu, LIMIT - 8},      {288, 0x00800000u, LIMIT},
        {7, 0x01000000u, LIMIT / 2},        {7, 0x7FFFFFFFu, (LIMIT << 5) - 2},
        {7, 0xFFFFFFFFu, (LIMIT << 6) - 4}, {288, 0x20000000u, LIMIT << 6},
    };
    for (const Case& c : cases) {
        char what[64];
        std::snprintf(what, sizeof what, "tag %u, count word %08x", c.tag, c.countWord);
        SCOPED_TRACE(what);
        test::BlockBody head(0);
        head.Ints(c.tag, {1}).Array32(c.tag, c.countWord);
        const Stream before = test::WholeStream(0, head.bytes());
        test::BlockBody tail(0);
        tail.Str16(979, "rows=3").End();
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(before.data(), 1, before.size(), f), before.size());
        const long hole = c.bytes <= LIMIT ? static_cast<long>(c.bytes) : 16;
        ASSERT_EQ(std::fseek(f, hole, SEEK_CUR), 0);
        ASSERT_EQ(std::fwrite(tail.bytes().data(), 1, tail.size(), f), tail.size());
        // The repeated tag is an error that does not stop the read.
        const FileSeen expected = c.bytes < LIMIT ? FileSeen{false, 16, 6} : FileSeen{true, 16, 0};
        EXPECT_EQ(ReadFile(f, false), expected);
        EXPECT_EQ(ReadFile(f, true), expected);
        std::fclose(f);
    }
}

using Build = void (*)(test::BlockBody&);

// A block with tag 3 whose children give it the number `length` when it is
// 1024 or more, its string child a string or a blob.
void Inferable(test::BlockBody& b, uint32_t length, bool blob) {
    b.Block(3);
    b.Hdr(WT_FLT_U16, 0, 94).U16(static_cast<uint16_t>(2 * length)).Fill(8 * length, 0);
    b.Hdr(WT_LNG_U16, 0, 98).U16(static_cast<uint16_t>(length)).Fill(4 * length, 0);
    if (blob) {
        b.Blob16(95, std::string(length, 'x'));
    } else {
        b.Str16(95, std::string(length, 'x'));
    }
    b.End();
}

// Streams whose only trouble is a warning, or none, or a quiet end: the
// query read must raise the highest severity exactly as the full read.
TEST(QueryRead, WarningsAndQuietEndsAlike) {
    struct Case {
        const char* name;
        int layout;
        Build body;  // the root's content, without its end marker
        bool end;    // whether the root's end marker follows
        Ending expected;
    };
    const Case cases[] = {
        // A number is inferred only when the block ends, so a number given
        // after it comes with the block read again: an error in any case.
        {"a number after an inferred number",
         0,
         [](test::BlockBody& b) {
             Inferable(b, 1024, false);
             b.Block(3).Number(5).End();
         },
         true,
         {false, 16}},
        {"inferred from a blob",
         0,
         [](test::BlockBody& b) { Inferable(b, 1024, true); },
         true,
         {false, 0}},
        {"a user byte given twice",
         0,
         [](test::BlockBody& b) { b.Block(5).UserByte(1, 1).UserByte(1, 2).End(); },
         true,
         {false, 4}},
        {"a user byte set after 0",
         0,
         [](test::BlockBody& b) { b.Block(5).UserByte(1, 0).UserByte(1, 2).End(); },
         true,
         {false, 0}},
        {"a name given twice",
         0,
         [](test::BlockBody& b) { b.Block(5).Name("a").Name("b").End(); },
         true,
         {false, 4}},
        {"a number after number 0",
         0,
         [](test::BlockBody& b) { b.Block(5).Number(0).Number(3).End(); },
         true,
         {false, 0}},
        {"a number given twice",
         0,
         [](test::BlockBody& b) { b.Block(5).Number(2).Number(3).End(); },
         true,
         {false, 4}},
        {"a number given twice in a block read twice",
         0,
         [](test::BlockBody& b) { b.Block(5).Number(2).End().Block(5).Number(3).End(); },
         true,
         {false, 16}},
        {"a short-form float out of range",
         0,
         [](test::BlockBody& b) {
             b.Flts(7, {1.0f, 1.0e30f});
         },
         true,
         {false, 4}},
        {"the same float with a 16-bit count",
         0,
         [](test::BlockBody& b) {
             b.FltsU16(7, {1.0f, 1.0e30f});
         },
         true,
         {false, 0}},
        {"an unknown sub-code", 1, [](test::BlockBody& b) { b.Hdr(0, 9, 7); }, true, {false, 8}},
        {"an unknown wire type", 2, [](test::BlockBody& b) { b.Hdr(9, 0, 7); }, true, {false, 0}},
        {"the stream ends where a word begins",
         0,
         [](test::BlockBody& b) { b.Ints(7, {1}); },
         false,
         {true, 0}},
        {"the same in layout 1", 1, [](test::BlockBody& b) { b.Ints(7, {1}); }, false, {true, 16}},
        {"a skipped root string",
         0,
         [](test::BlockBody& b) { b.Str16(37, "abcde"); },
         true,
         {false, 0}},
        // Root mode passes strings of tags 12, 37 and 316 over: no entry
        // joins the root, so an entry with their tag after them is new.
        {"root strings passed over leave no entry behind",
         0,
         [](test::BlockBody& b) {
             b.Ints(5, {1}).Str16(12, "abc").Ints(12, {1}).Blob16(37, "d").Lngs(37, {2});
             b.Str16(316, "").Flts(316, {1.0f});
         },
         true,
         {false, 0}},
        {"the same in layout 1",
         1,
         [](test::BlockBody& b) { b.Ints(5, {1}).Str16(316, "abc").Ints(316, {1}); },
         true,
         {false, 0}},
        {"a nested string of tag 316 is an entry",
         0,
         [](test::BlockBody& b) { b.Block(5).Ints(5, {1}).Str16(316, "e").Ints(316, {1}).End(); },
         true,
         {false, 16}},
        // Root mode moves past a string of tag 316 without reading it, so a
        // stream that ends inside one ends quietly; other strings fail.
        {"a skipped root string the stream cuts short",
         0,
         [](test::BlockBody& b) { b.Ints(5, {1}).Hdr(0, SC_STR16, 316).U16(100).Fill(10, 'x'); },
         false,
         {true, 0}},
        {"a root string the stream cuts short",
         0,
         [](test::BlockBody& b) { b.Ints(5, {1}).Hdr(0, SC_STR16, 315).U16(100).Fill(10, 'x'); },
         false,
         {true, 16}},
        {"a nested string of tag 316 the stream cuts short",
         0,
         [](test::BlockBody& b) { b.Block(5).Hdr(0, SC_STR16, 316).U16(100).Fill(10, 'x'); },
         false,
         {true, 16}},
        {"the deferred blob and one loaded",
         0,
         [](test::BlockBody& b) { b.Blob16(580, "abc").Blob16(580, "d"); },
         true,
         {false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::BlockBody b(c.layout);
        c.body(b);
        if (c.end) b.End();
        const Stream stream = test::WholeStream(c.layout, b.bytes());
        EXPECT_EQ(FullRead(stream), c.expected);
        ExpectAlike(stream, c.name, Setups());
    }
}

// ------------------------------------------------------------ the streaming query read

// The query read on the streaming reader, not yet the exports', against the
// full read over the same inputs as above.
void ExpectStreamAlike(const Stream& stream, const std::string& what,
                       const std::vector<ReadConfig>& setups) {
    for (const ReadConfig& c : setups) {
        const std::vector<std::string> problems =
            fuzz::CheckQueryRead(stream.data(), stream.size(), c, StreamQueryReadRoot);
        EXPECT_TRUE(problems.empty()) << what << ":\n" << problems.front();
    }
}

TEST(StreamQueryRead, ReadsAsTheFullReadOnEveryInput) {
    const std::vector<ReadConfig> setups = Setups();
    for (const auto& [name, bytes] : Files(RepoDir() / "examples")) {
        ExpectStreamAlike(bytes, "examples/" + name, setups);
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            ExpectStreamAlike(Stream(bytes.begin(), bytes.begin() + cut), name + " cut",
                              {setups[2]});
    }
    for (const test::SeedStream& seed : test::HandBuiltSeeds())
        ExpectStreamAlike(seed.bytes, seed.name, setups);
    for (const char* dir :
         {"corpus", "regressions", "corpus_query_read", "regressions_query_read"}) {
        for (const auto& [name, bytes] : Files(RepoDir() / "fuzz" / dir)) {
            const std::vector<std::string> problems =
                fuzz::CheckQueryInput(bytes.data(), bytes.size(), StreamQueryReadRoot);
            EXPECT_TRUE(problems.empty()) << dir << "/" << name << ":\n" << problems.front();
        }
    }
    for (const char* dir : {"corpus_exports", "regressions_exports"}) {
        for (const auto& [name, bytes] : Files(RepoDir() / "fuzz" / dir))
            ExpectStreamAlike(bytes, std::string(dir) + "/" + name, setups);
    }
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        const Stream whole = Generated(seed);
        const std::string what = "generated stream " + std::to_string(seed);
        ExpectStreamAlike(whole, what,
                          seed % 10 == 0 ? setups : std::vector<ReadConfig>{setups[2]});
        Rng r(seed + 7);
        for (int i = 0; i < 6; ++i) {
            const size_t cut = i == 0 ? whole.size() - 1 - r.Below(4)
                                      : r.Below(static_cast<unsigned>(whole.size()));
            ExpectStreamAlike(Stream(whole.begin(), whole.begin() + cut),
                              what + " cut at " + std::to_string(cut),
                              {setups[i % 2 == 0 ? 2 : 0]});
        }
    }
    ReadConfig file;
    file.backend = Backend::TempFile;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        const Stream whole = LargeGenerated(seed);
        ExpectStreamAlike(whole, "large stream " + std::to_string(seed), {file});
        Rng r(seed + 11);
        for (int i = 0; i < 2; ++i) {
            const size_t cut = r.Below(static_cast<unsigned>(whole.size()));
            ExpectStreamAlike(Stream(whole.begin(), whole.begin() + cut),
                              "large stream " + std::to_string(seed) + " cut", {file});
        }
    }
}

}  // namespace
}  // namespace flent
