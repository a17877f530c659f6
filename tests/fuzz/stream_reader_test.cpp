// SPDX-License-Identifier: Apache-2.0
// The tree built through the streaming reader against the oracle, and the
// streaming reader passing over every payload against the oracle's flag,
// severity, blob and records: every sample, every hand-built seed, every
// saved fuzz input of every target that reads streams, and generated
// streams that use every rule of reading (each whole, cut and with bits
// flipped), under every back-end, with the variant taken both ways, and
// with allocations refused in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/stream_reader_harness.h"
#include "stream/header_codec.h"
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

// Every back-end with the variant from the magic word, and once through
// ReadFileHeader.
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

size_t checked = 0;

void ExpectAlike(const Stream& stream, const std::string& what,
                 const std::vector<ReadConfig>& setups) {
    for (const ReadConfig& c : setups) {
        ++checked;
        const std::vector<std::string> problems =
            fuzz::CheckStreamReader(stream.data(), stream.size(), c);
        ASSERT_TRUE(problems.empty()) << what << ":\n" << problems.front();
    }
}

// Whole, cut at every offset (or at a spread of them) and with one bit
// flipped in a spread of bytes.
void ExpectAlikeMutated(const Stream& s, const std::string& what, size_t step) {
    const std::vector<ReadConfig> setups = Setups();
    ExpectAlike(s, what, setups);
    for (size_t cut = 0; cut < s.size(); cut += step)
        ExpectAlike(Stream(s.begin(), s.begin() + cut), what + " cut at " + std::to_string(cut),
                    {setups[cut % setups.size()]});
    for (size_t i = 0; i < s.size(); i += step) {
        Stream f = s;
        f[i] ^= static_cast<uint8_t>(1u << (i % 8));
        ExpectAlike(f, what + " bit flipped at " + std::to_string(i),
                    {setups[(i / step) % setups.size()]});
    }
}

TEST(StreamReader, SamplesAndSeedsBuildTheOraclesTree) {
    const auto samples = Files(RepoDir() / "examples");
    ASSERT_GE(samples.size(), 5u);
    for (const auto& [name, bytes] : samples)
        ExpectAlikeMutated(bytes, "examples/" + name, 1);
    for (const test::SeedStream& s : test::HandBuiltSeeds())
        ExpectAlikeMutated(s.bytes, s.name, s.bytes.size() > 600 ? 3 : 1);
}

TEST(StreamReader, SavedFuzzInputsBuildTheOraclesTree) {
    size_t inputs = 0;
    for (const char* dir : {"corpus", "regressions", "corpus_query_read", "regressions_query_read",
                            "corpus_stream_reader", "regressions_stream_reader"}) {
        for (const auto& [name, bytes] : Files(RepoDir() / "fuzz" / dir)) {
            ++inputs;
            const std::vector<std::string> problems =
                fuzz::CheckStreamReaderInput(bytes.data(), bytes.size());
            EXPECT_TRUE(problems.empty()) << dir << "/" << name << ":\n" << problems.front();
            // The stream under every set-up too.
            if (bytes.size() > fuzz::CONTROL_BYTES)
                ExpectAlike(Stream(bytes.begin() + fuzz::CONTROL_BYTES, bytes.end()),
                            std::string(dir) + "/" + name, Setups());
        }
    }
    for (const char* dir : {"corpus_exports", "regressions_exports"}) {
        for (const auto& [name, bytes] : Files(RepoDir() / "fuzz" / dir)) {
            ++inputs;
            ExpectAlike(bytes, std::string(dir) + "/" + name, Setups());
        }
    }
    EXPECT_GE(inputs, 40u) << "fuzz inputs missing";
}

TEST(StreamReader, RefusedAllocationsBuildTheOraclesTree) {
    // Both builds allocate alike, so refusing the Nth allocation of each
    // must leave the same tree and records.
    for (const test::SeedStream& s : test::HandBuiltSeeds()) {
        for (uint64_t nth = 1; nth <= 60; ++nth) {
            for (Backend b : {Backend::Flat, Backend::TempFile, Backend::User}) {
                ReadConfig c;
                c.backend = b;
                c.failNth = nth;
                ExpectAlike(s.bytes, s.name + " allocation " + std::to_string(nth) + " refused",
                            {c});
            }
        }
    }
}

// ------------------------------------------------------------ generated

class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 7) {}
    unsigned Below(unsigned n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state_ >> 33) % n);
    }

  private:
    uint64_t state_;
};

// Few tags, so that they repeat in every class; the tags the rules single
// out; and wide tags that cut to them.
uint32_t PickTag(Rng& r, int layout) {
    static const uint32_t TAGS[] = {1,   2,  5,  5,   7,   3,   94, 95, 98,
                                    580, 12, 37, 316, 288, 290, 40, 41};
    const uint32_t tag = TAGS[r.Below(sizeof TAGS / sizeof TAGS[0])];
    if (layout != 0 && r.Below(6) == 0) return tag + 1024 * (1 + r.Below(3));
    return tag;
}

void Children(test::BlockBody& b, Rng& r, int depth);

void Child(test::BlockBody& b, Rng& r, int depth) {
    const int layout = b.layout();
    const uint32_t tag = PickTag(r, layout);
    const uint32_t shortMax = layout == 0 ? 8 : layout == 1 ? 32 : 256;
    switch (r.Below(depth < 4 ? 26 : 22)) {
        case 0:
            b.Str16(tag, std::string(r.Below(3) == 0 ? 1030 + r.Below(20) : r.Below(6), 'a'));
            break;
        case 1:
            b.Str32(tag, std::string(r.Below(5), 'b'));
            break;
        case 2:
            b.Blob16(tag, std::string(r.Below(4), 'c'));
            break;
        case 3:
            b.Blob32(tag, std::string(r.Below(2) == 0 ? 2100 : 3, 'd'));
            break;
        case 4:
            b.Lngs(tag, {static_cast<int32_t>(r.Below(3)), 9});
            break;
        case 5:
            b.IntsU16(tag, {1, 2, 3});
            break;
        case 6:
            b.LngsU16(tag, {static_cast<int32_t>(r.Below(8))});
            break;
        case 7:
            b.Array32(tag, 0xC0000001u + r.Below(2)).U32(r.Below(3)).U32(4);
            break;
        case 8:
            b.Array32(tag, r.Below(2) == 0 ? 0x40000002u : 0x00000002u).U32(5).U32(6).U32(7).U32(8);
            break;
        case 9:
            b.Ints(tag, {1, 2, 3});
            break;
        case 10: {
            const float odd[] = {1.0e30f, 12000000.0f, 1.0e-38f, 2.0f, -0.0f};
            b.Flts(tag, {1.0f, odd[r.Below(5)], odd[r.Below(5)]}, test::SEED_KEY);
            break;
        }
        case 11:
            b.FltsU16(tag, {1.0f, 1.0e30f}, test::SEED_KEY);
            break;
        case 12:
            b.UserByte(r.Below(3), static_cast<uint8_t>(r.Below(3)));
            break;
        case 13:
            b.Number(static_cast<uint16_t>(r.Below(3)));
            break;
        case 14:
            b.Name(r.Below(2) == 0 ? "nm" : "");
            break;
        case 15:
            if (layout != 0) {
                b.Hdr(r.Below(2) == 0 ? 9 : 0, r.Below(2) == 0 ? 9 : 0, tag);
            } else {
                b.Text32(SC_STR32, tag, "").U32(0x10000000u);
            }
            break;
        case 16:
            b.Hdr(0, SC_ARRAY32, tag).U32(0xC0000000u + 1000 + r.Below(3));
            break;
        case 17:
            b.Hdr(WT_INT_SHORT, r.Below(shortMax), tag).Fill(2 * shortMax, 3);
            break;
        case 18:
            // Floats of every bit pattern class in the short form.
            b.Hdr(WT_FLT_SHORT, 3, tag)
                .U32(0x00000001u ^ r.Below(2))
                .U32(0x7F800000u)
                .U32(0x3F800000u)
                .U32(0x4B371B00u);
            break;
        case 19:
            b.Array32(tag, 0x0000000Cu).Fill(24, 1);
            break;
        case 20:
        case 21:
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

void Children(test::BlockBody& b, Rng& r, int depth) {
    const unsigned n = r.Below(depth == 0 ? 14 : 6);
    for (unsigned i = 0; i < n; ++i)
        Child(b, r, depth);
}

// A block with tag 3 whose children let its number be inferred, reopened
// with a number of its own.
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
    if (r.Below(6) == 0) InferredBlock(b, r);
    Children(b, r, 0);
    b.End();
    return test::WholeStream(layout, b.bytes());
}

TEST(StreamReader, GeneratedStreamsBuildTheOraclesTree) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        const Stream s = Generated(seed);
        ExpectAlikeMutated(s, "generated stream " + std::to_string(seed),
                           std::max<size_t>(1, s.size() / 24));
    }
}

TEST(StreamReader, InferenceEdgesBuildTheOraclesTree) {
    // Lengths at and beside both ends of the range, a blob for the string,
    // another kind under tag 94 first, a number of its own, tag 4, and the
    // block reopened.
    struct Case {
        uint32_t block;
        uint32_t length;
        bool blob;
        bool intFirst;
        uint16_t number;
        bool reopen;
    };
    const Case cases[] = {{3, 1023, false, false, 0, false}, {3, 1024, false, false, 0, false},
                          {3, 16383, true, false, 0, false}, {3, 16384, false, false, 0, false},
                          {3, 1024, true, true, 0, false},   {3, 1024, false, false, 5, false},
                          {4, 1024, false, false, 0, false}, {3, 2000, false, false, 0, true}};
    for (const Case& c : cases) {
        for (int layout = 0; layout < 3; ++layout) {
            test::BlockBody b(layout);
            b.Block(c.block);
            if (c.number != 0) b.Number(c.number);
            if (c.intFirst) b.Ints(94, {1});
            b.Hdr(WT_FLT_U16, 0, 94).U16(static_cast<uint16_t>(2 * c.length)).Fill(8 * c.length, 0);
            if (c.reopen) b.End().Block(c.block);
            b.Hdr(WT_LNG_U16, 0, 98).U16(static_cast<uint16_t>(c.length)).Fill(4 * c.length, 0);
            if (c.blob) {
                b.Blob16(95, std::string(c.length, 'x'));
            } else {
                b.Str16(95, std::string(c.length, 'x'));
            }
            b.End();
            b.Block(c.block).Number(7).End();
            b.End();
            const Stream s = test::WholeStream(layout, b.bytes());
            ExpectAlike(s, "inference, length " + std::to_string(c.length), Setups());
            ExpectAlike(Stream(s.begin(), s.end() - 9), "inference cut", {Setups()[3]});
        }
    }
}

TEST(StreamReader, WideBlocksBuildTheOraclesTree) {
    // Blocks with more children than a small block holds, whose tags come
    // again in every class, in wide forms and as reopened blocks.
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        Rng r(seed);
        const int layout = static_cast<int>(seed % 3);
        test::BlockBody b(layout);
        b.Block(9);
        for (uint32_t round = 0; round < 3; ++round) {
            // A first round of few tags, so that wide tags give a block two
            // children of one tag before it finds them by a table.
            for (uint32_t t = 0; t < (round == 0 ? 20u : 120u); ++t) {
                const uint32_t tag = layout != 0 && r.Below(4) == 0 ? t + 1024 : t;
                switch (r.Below(6)) {
                    case 0:
                        b.Ints(tag, {1});
                        break;
                    case 1:
                        b.Str16(tag, "ab");
                        break;
                    case 2:
                        b.Array32(tag, 0xC0000001u).U32(3);
                        break;
                    case 3:
                        b.Block(tag).Number(1).Lngs(1, {2}).End();
                        break;
                    case 4:
                        b.Member(tag).End();
                        break;
                    default:
                        b.LngsU16(tag, {4, 5});
                        break;
                }
            }
        }
        b.End();
        // Reopened: its earlier children are found again.
        b.Block(9);
        for (uint32_t t = 0; t < 60; t += 1 + r.Below(3))
            b.Array32(t, 0x40000001u).U16(7);
        b.End();
        b.End();
        const Stream s = test::WholeStream(layout, b.bytes());
        ExpectAlike(s, "wide block " + std::to_string(seed), Setups());
        ExpectAlike(Stream(s.begin(), s.begin() + s.size() * 2 / 3), "wide block cut",
                    {Setups()[3]});
    }
}

TEST(StreamReader, DeepNestingBuildsTheOraclesTree) {
    // Past the depth limit, in blocks and in list members, with a leaf at
    // every level.
    for (int layout = 0; layout < 3; ++layout) {
        for (const bool members : {false, true}) {
            test::BlockBody b(layout);
            for (uint32_t i = 0; i < MAX_BLOCK_DEPTH + 3; ++i) {
                if (members) {
                    b.Member(7);
                } else {
                    b.Block(5);
                }
                b.Ints(2, {1});
            }
            for (uint32_t i = 0; i < MAX_BLOCK_DEPTH + 4; ++i)
                b.End();
            ExpectAlike(test::WholeStream(layout, b.bytes()),
                        "deep nesting, layout " + std::to_string(layout), Setups());
        }
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace flent
