// SPDX-License-Identifier: Apache-2.0
// The round-trip harness in CI: every tree the reader makes of the saved
// fuzz inputs, the samples, the hand-built seeds and their truncations, bit
// flips and refused allocations is written in every layout, read back and
// written again, with the checks of round_trip_harness.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/round_trip_harness.h"
#include "tests/blocks_helpers.h"
#include "tests/fuzz/seed_fixtures.h"

namespace flent {
namespace {

namespace fs = std::filesystem;
using Stream = std::vector<uint8_t>;

fs::path RepoDir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

struct Named {
    std::string name;
    Stream bytes;
};

std::vector<Named> FilesIn(const fs::path& dir, const std::string& extension) {
    std::vector<Named> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file() || e.path().extension() != extension) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out.push_back({e.path().filename().string(), Stream(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>())});
    }
    std::sort(out.begin(), out.end(),
              [](const Named& a, const Named& b) { return a.name < b.name; });
    return out;
}

// Collects the problems of many round trips, each under its name.
class Runs {
  public:
    fuzz::RoundTripOutcome Run(const Stream& s, const std::string& what, uint64_t failNth = 0) {
        fuzz::RoundTripOutcome o = fuzz::RoundTrip(s.data(), s.size(), failNth);
        ++runs_;
        if (o.treeRead) ++trees_;
        if (!o.problems.empty() && report_.size() < 20000) {
            report_ += what + ":\n";
            for (const std::string& p : o.problems)
                report_ += "  " + p + "\n";
            ++bad_;
        }
        return o;
    }
    void Expect(size_t atLeastTrees) const {
        EXPECT_EQ(bad_, 0u) << report_;
        EXPECT_GE(trees_, atLeastTrees) << "fewer trees than the series should make";
        std::printf("  %zu round trips, %zu trees\n", runs_, trees_);
    }

  private:
    size_t runs_ = 0, trees_ = 0, bad_ = 0;
    std::string report_;
};

std::vector<Named> Seeds() {
    std::vector<Named> out;
    for (test::SeedStream& s : test::HandBuiltSeeds())
        out.push_back({s.name, std::move(s.bytes)});
    return out;
}

TEST(RoundTrip, SavedFuzzInputsAndSamples) {
    Runs runs;
    size_t trees = 0;
    for (const char* dir : {"corpus", "regressions"}) {
        for (const Named& in : FilesIn(RepoDir() / "fuzz" / dir, ".bin")) {
            SCOPED_TRACE(in.name);
            EXPECT_EQ(fuzz::CheckRoundTripInput(in.bytes.data(), in.bytes.size()),
                      std::vector<std::string>{});
            if (in.bytes.size() < 2) continue;
            runs.Run(Stream(in.bytes.begin() + 2, in.bytes.end()), in.name);
        }
    }
    const std::vector<Named> samples = FilesIn(RepoDir() / "examples", ".flent");
    ASSERT_GE(samples.size(), 5u);
    for (const Named& s : samples) {
        if (runs.Run(s.bytes, s.name).treeRead) ++trees;
    }
    EXPECT_GE(trees, samples.size() - 1);  // one sample is cut inside its header
    runs.Expect(samples.size());
}

// Two children whose wide tags (layouts 1 and 2) are cut to the same
// 10-bit tag: the tree has two children with tag 5, which meet on reading.
Stream WideTagsMeet(int layout) {
    test::BlockBody b(layout);
    b.Ints(5, {1}).Ints(1029, {2}).End();
    return test::WholeStream(layout, b);
}

TEST(RoundTrip, HandBuiltSeedsComeBackAsBuilt) {
    struct Case {
        std::string name;
        Stream stream;
        bool formatChanged;
    };
    const Case cases[] = {
        {"forms-v0", test::FormsStream(0), false},
        {"forms-v1", test::FormsStream(1), false},
        {"forms-v2", test::FormsStream(2), false},
        {"lists-v0", test::ListsStream(), false},
        {"wide tags meet, layout 1", WideTagsMeet(1), true},
        {"wide tags meet, layout 2", WideTagsMeet(2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fuzz::RoundTripOutcome o = fuzz::RoundTrip(c.stream.data(), c.stream.size());
        EXPECT_EQ(o.problems, std::vector<std::string>{});
        EXPECT_TRUE(o.treeRead);
        EXPECT_FALSE(o.tooDeep);
        EXPECT_EQ(o.formatChanged, c.formatChanged);
        for (uint64_t n : o.bytesWritten)
            EXPECT_GT(n, 28u);
    }
}

TEST(RoundTrip, SeedsCutAtEveryOffsetAndWithBitsFlipped) {
    Runs runs;
    size_t streams = 0;
    for (const Named& s : Seeds()) {
        // A claim stream is one small array and one huge claim at its end:
        // the whole stream is enough.
        const bool claim = s.name.rfind("claim-", 0) == 0;
        for (size_t n = claim ? s.bytes.size() : 0; n <= s.bytes.size(); ++n) {
            runs.Run(Stream(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(n)),
                     s.name + " cut to " + std::to_string(n));
        }
        if (claim) continue;
        // Past the header: one bit of every byte, a different one each time.
        for (size_t pos = 28; pos < s.bytes.size(); ++pos) {
            Stream m = s.bytes;
            m[pos] ^= static_cast<uint8_t>(1u << (pos % 8));
            runs.Run(
                m, s.name + " bit " + std::to_string(pos % 8) + " of byte " + std::to_string(pos));
        }
        streams += s.bytes.size() - 28;
    }
    runs.Expect(streams);
}

TEST(RoundTrip, TreesLeftByRefusedAllocations) {
    Runs runs;
    size_t n = 0;
    for (const Named& s : Seeds()) {
        if (s.name.rfind("claim-", 0) == 0) continue;
        for (uint64_t nth = 1; nth <= 64; ++nth, ++n)
            runs.Run(s.bytes, s.name + ", allocation " + std::to_string(nth) + " refused", nth);
    }
    runs.Expect(n / 2);
}

// A stream nested deeper than the reader's limit leaves a tree with an
// empty block at level 257; it is written back, and reads back the same
// with the reader's diagnostic 43 alone.
TEST(RoundTrip, ATreeAsDeepAsTheReaderGoesIsWrittenBack) {
    for (int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout);
        test::BlockBody b(layout);
        for (int i = 0; i < 300; ++i)
            b.Block(2);
        const Stream s = test::WholeStream(layout, b);
        const fuzz::RoundTripOutcome o = fuzz::RoundTrip(s.data(), s.size());
        EXPECT_EQ(o.problems, std::vector<std::string>{});
        EXPECT_TRUE(o.tooDeep);
    }
}

}  // namespace
}  // namespace flent
