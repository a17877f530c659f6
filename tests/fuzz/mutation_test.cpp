// SPDX-License-Identifier: Apache-2.0
// The fuzz harness in CI: the saved fuzz inputs replayed, and deterministic
// mutations of the seed streams (bit flips, insertions, deletions,
// truncation at every offset, splices, random bodies, huge lengths, refused
// allocations) read under every set-up. The harness checks each read (no
// leak, bounded memory, a well-formed tree, diagnostics that agree with the
// failure flag, set-ups that must agree do); the sanitizer build adds memory
// and undefined-behaviour checks. A failure prints the fuzz input (control
// bytes and stream) in hex, ready to be saved under fuzz/regressions/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/read_stream_harness.h"
#include "stream/flent_io.h"
#include "tests/fuzz/seed_fixtures.h"

namespace flent {
namespace {

namespace fs = std::filesystem;
using fuzz::Backend;
using fuzz::ReadConfig;
using Stream = std::vector<uint8_t>;

fs::path FuzzDir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz";
}

struct SavedInput {
    std::string name;
    Stream bytes;  // control bytes, then the stream
};

// Every file of `dir`, by name; none when the folder does not exist.
std::vector<SavedInput> LoadDir(const fs::path& dir) {
    std::vector<SavedInput> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out.push_back({e.path().filename().string(), Stream(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>())});
    }
    std::sort(out.begin(), out.end(),
              [](const SavedInput& a, const SavedInput& b) { return a.name < b.name; });
    return out;
}

// splitmix64: the same numbers on every platform and compiler.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1; n > 0.
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }

  private:
    uint64_t state_;
};

// The set-up of the i-th read of a series: every back-end in turn, then the
// variant from the magic word or by ReadFileHeader, then the initial variant.
ReadConfig Rotating(uint64_t i) {
    static constexpr uint16_t VARIANTS[4] = {0, 1, 2, 0xFFFF};
    ReadConfig c;
    c.backend = static_cast<Backend>(i % fuzz::BACKEND_COUNT);
    c.magicRead = (i / fuzz::BACKEND_COUNT) % 2 == 0;
    c.initialVariant = VARIANTS[(i / (2 * fuzz::BACKEND_COUNT)) % 4];
    c.initialKey = (i / (8 * fuzz::BACKEND_COUNT)) % 2 == 0 ? 0 : 0x0F0F0F0F;
    return c;
}

std::string Hex(const Stream& bytes) {
    static const char* HEX_DIGITS = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += HEX_DIGITS[b >> 4];
        s += HEX_DIGITS[b & 15];
    }
    return s;
}

// Runs reads through the harness and collects what went wrong, with the
// fuzz input of each bad read; also keeps the slowest read.
class Runner {
  public:
    void Run(const Stream& stream, const ReadConfig& config, const std::string& what) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> problems =
            fuzz::CheckStream(stream.data(), stream.size(), config);
        const auto took = std::chrono::steady_clock::now() - start;
        ++reads_;
        if (took > slowest_) {
            slowest_ = took;
            slowestWhat_ = what;
        }
        if (problems.empty()) return;
        ++bad_;
        if (report_.size() > 20000) return;
        const std::array<uint8_t, fuzz::CONTROL_BYTES> control = fuzz::EncodeControl(config);
        Stream input(control.begin(), control.end());
        input.insert(input.end(), stream.begin(), stream.end());
        report_ += what + " (" + fuzz::Describe(config) + "), fuzz input " + Hex(input) + ":\n";
        for (const std::string& p : problems)
            report_ += "  " + p + "\n";
    }

    // Fails the test when a read went wrong; notes the count and the slowest.
    void Expect(size_t atLeast) const {
        EXPECT_GE(reads_, atLeast) << "fewer reads than the series should make";
        EXPECT_EQ(bad_, 0u) << report_;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(slowest_).count();
        testing::Test::RecordProperty("reads", static_cast<int>(reads_));
        testing::Test::RecordProperty("slowest_us", static_cast<int>(us));
        std::printf("  %zu reads, slowest %lld us (%s)\n", reads_, static_cast<long long>(us),
                    slowestWhat_.c_str());
    }

  private:
    size_t reads_ = 0;
    size_t bad_ = 0;
    std::string report_;
    std::chrono::steady_clock::duration slowest_{};
    std::string slowestWhat_;
};

struct Seed {
    std::string name;
    Stream stream;
};

// The streams of the saved fuzz inputs in `dir`.
std::vector<Seed> SavedStreams(const char* dir) {
    std::vector<Seed> out;
    for (const SavedInput& in : LoadDir(FuzzDir() / dir)) {
        if (in.bytes.size() < fuzz::CONTROL_BYTES) continue;
        out.push_back({std::string(dir) + "/" + in.name,
                       Stream(in.bytes.begin() + fuzz::CONTROL_BYTES, in.bytes.end())});
    }
    return out;
}

// Appends the seeds whose stream is not there yet.
void AddNew(std::vector<Seed>& to, std::vector<Seed> from) {
    for (Seed& s : from) {
        const bool known =
            std::any_of(to.begin(), to.end(), [&](const Seed& t) { return t.stream == s.stream; });
        if (!known) to.push_back(std::move(s));
    }
}

// The seeds that mutations start from: the hand-built streams of every entry
// form, the samples and the regressions. The claim streams have their own
// series.
std::vector<Seed> MutationSeeds() {
    std::vector<Seed> out;
    for (int layout : {0, 1, 2})
        out.push_back({"forms-v" + std::to_string(layout), test::FormsStream(layout)});
    out.push_back({"lists-v0", test::ListsStream()});
    AddNew(out, SavedStreams("corpus"));
    AddNew(out, SavedStreams("regressions"));
    return out;
}

// The mutation seeds and every claim stream.
std::vector<Seed> AllSeeds() {
    std::vector<Seed> out = MutationSeeds();
    std::vector<Seed> claims;
    for (test::SeedStream& s : test::HandBuiltSeeds())
        claims.push_back({s.name, std::move(s.bytes)});
    AddNew(out, std::move(claims));
    return out;
}

TEST(Mutation, SavedInputsReadCleanly) {
    const std::vector<SavedInput> corpus = LoadDir(FuzzDir() / "corpus");
    ASSERT_GE(corpus.size(), 5u) << "no corpus under " << FuzzDir().string();
    std::vector<SavedInput> all = corpus;
    for (SavedInput& in : LoadDir(FuzzDir() / "regressions"))
        all.push_back(std::move(in));
    Runner run;
    for (const SavedInput& in : all) {
        SCOPED_TRACE(in.name);
        EXPECT_EQ(fuzz::CheckFuzzInput(in.bytes.data(), in.bytes.size()),
                  std::vector<std::string>{});
        if (in.bytes.size() < fuzz::CONTROL_BYTES) continue;
        // And the stream under every set-up, not just the one it was saved with.
        const Stream stream(in.bytes.begin() + fuzz::CONTROL_BYTES, in.bytes.end());
        for (uint64_t i = 0; i < 8 * fuzz::BACKEND_COUNT; ++i)
            run.Run(stream, Rotating(i), in.name);
    }
    run.Expect(corpus.size() * 8 * fuzz::BACKEND_COUNT);
}

// The hand-built seeds are read to their end as built: no failure, exactly
// the diagnostics of the faults built into them, every entry they hold, and
// the deferred blob's position after its header word.
TEST(Mutation, SeedsReadAsBuilt) {
    using R = fuzz::Record;
    struct Case {
        std::string name;
        Stream stream;
        std::vector<R> diagnostics;
        uint64_t entries;
        int32_t blobPos;
    };
    const std::vector<R> forms0 = {{16, 29, 5, 1}, {4, 42, 24, 0}};
    std::vector<R> forms12 = forms0;
    forms12.insert(forms12.end(), {{8, 5, 9, 1}, {16, 29, 12, 1}});
    const Case cases[] = {
        {"forms-v0", test::FormsStream(0), forms0, 34, 242},
        {"forms-v1", test::FormsStream(1), forms12, 36, 267},
        {"forms-v2", test::FormsStream(2), forms12, 36, 292},
        {"lists-v0", test::ListsStream(), {{16, 29, 9, 1}}, 16, -1},
    };
    for (const Case& c : cases) {
        for (uint64_t i = 0; i < 8 * fuzz::BACKEND_COUNT; ++i) {
            const ReadConfig config = Rotating(i);
            // A paged stream carries no header words; these seeds do.
            if (config.backend == Backend::Paged) continue;
            SCOPED_TRACE(c.name + ", " + fuzz::Describe(config));
            const fuzz::Outcome o = fuzz::ReadOnce(c.stream.data(), c.stream.size(), config);
            EXPECT_EQ(o.problems, std::vector<std::string>{});
            EXPECT_TRUE(o.headerRead);
            EXPECT_FALSE(o.failed);
            EXPECT_EQ(o.diagnostics, c.diagnostics);
            EXPECT_EQ(o.entries, c.entries);
            EXPECT_EQ(o.blobPos, c.blobPos);
        }
    }
}

TEST(Mutation, TruncatedAtEveryOffset) {
    Runner run;
    size_t expected = 0;
    uint64_t i = 0;
    for (const Seed& s : AllSeeds()) {
        // A claim stream differs from the others only in its last bytes.
        const size_t from = s.name.rfind("claim-", 0) == 0 ? s.stream.size() - 12 : 0;
        for (size_t n = from; n <= s.stream.size(); ++n) {
            const Stream cut(s.stream.begin(), s.stream.begin() + static_cast<std::ptrdiff_t>(n));
            run.Run(cut, Rotating(i++), s.name + " cut to " + std::to_string(n));
            ++expected;
        }
    }
    run.Expect(expected);
}

// Two bits of every byte, a different pair from byte to byte.
TEST(Mutation, BitsFlippedInEveryByte) {
    Runner run;
    size_t expected = 0;
    uint64_t i = 0;
    for (const Seed& s : MutationSeeds()) {
        for (size_t pos = 0; pos < s.stream.size(); ++pos) {
            for (size_t bit : {pos % 8, (pos + 3) % 8}) {
                Stream m = s.stream;
                m[pos] ^= static_cast<uint8_t>(1u << bit);
                run.Run(m, Rotating(i++),
                        s.name + " bit " + std::to_string(bit) + " of byte " + std::to_string(pos));
            }
        }
        expected += 2 * s.stream.size();
    }
    run.Expect(expected);
}

TEST(Mutation, BytesInsertedDeletedAndOverwritten) {
    Rng rng(0x5EED0001);
    Runner run;
    size_t expected = 0;
    uint64_t i = 0;
    for (const Seed& s : MutationSeeds()) {
        for (int round = 0; round < 150; ++round) {
            Stream m = s.stream;
            const int edits = 1 + static_cast<int>(rng.Below(4));
            for (int e = 0; e < edits; ++e) {
                const size_t pos = rng.Below(m.size() + 1);
                const auto at = m.begin() + static_cast<std::ptrdiff_t>(pos);
                switch (rng.Below(3)) {
                    case 0: {  // insert 1 to 4 bytes
                        Stream bytes(1 + rng.Below(4));
                        for (uint8_t& b : bytes)
                            b = rng.Byte();
                        m.insert(at, bytes.begin(), bytes.end());
                        break;
                    }
                    case 1:  // delete 1 to 4 bytes
                        if (pos < m.size())
                            m.erase(at, at + static_cast<std::ptrdiff_t>(
                                                 std::min(m.size() - pos, 1 + rng.Below(4))));
                        break;
                    default:  // overwrite one byte
                        if (pos < m.size()) *at = rng.Byte();
                        break;
                }
            }
            run.Run(m, Rotating(i++), s.name + " edit round " + std::to_string(round));
        }
        expected += 150;
    }
    run.Expect(expected);
}

TEST(Mutation, SplicedStreams) {
    const std::vector<Seed> seeds = MutationSeeds();
    Rng rng(0x5EED0002);
    Runner run;
    constexpr int SPLICES = 1000;
    for (int round = 0; round < SPLICES; ++round) {
        const Seed& a = seeds[rng.Below(seeds.size())];
        const Seed& b = seeds[rng.Below(seeds.size())];
        const size_t cutA = rng.Below(a.stream.size() + 1);
        const size_t cutB = rng.Below(b.stream.size() + 1);
        Stream m(a.stream.begin(), a.stream.begin() + static_cast<std::ptrdiff_t>(cutA));
        m.insert(m.end(), b.stream.begin() + static_cast<std::ptrdiff_t>(cutB), b.stream.end());
        run.Run(m, Rotating(static_cast<uint64_t>(round)),
                a.name + "[0, " + std::to_string(cutA) + ") + " + b.name + "[" +
                    std::to_string(cutB) + ", end)");
    }
    run.Expect(SPLICES);
}

TEST(Mutation, RandomBodiesAfterAProperHeader) {
    Rng rng(0x5EED0003);
    Runner run;
    constexpr int BODIES = 1500;
    for (int round = 0; round < BODIES; ++round) {
        const int layout = round % 3;
        Stream body(rng.Below(300));
        // Mostly small words, so that short headers and end markers turn up.
        for (uint8_t& b : body)
            b = rng.Below(4) == 0 ? rng.Byte() : static_cast<uint8_t>(rng.Below(8));
        Stream m = test::WholeStream(layout, body);
        if (round % 10 == 9) m = body;  // no header at all
        run.Run(m, Rotating(static_cast<uint64_t>(round)),
                "random body " + std::to_string(round) + ", layout " + std::to_string(layout));
    }
    run.Expect(BODIES);
}

// Every claim stream under every set-up, and 2- and 4-byte windows of the
// seeds overwritten with lengths and counts far beyond the stream.
TEST(Mutation, HugeLengthsAndCounts) {
    Runner run;
    size_t expected = 0;
    for (int layout : {0, 1, 2}) {
        for (const test::SeedStream& s : test::HugeClaimStreams(layout)) {
            for (uint64_t i = 0; i < 2 * fuzz::BACKEND_COUNT; ++i)
                run.Run(s.bytes, Rotating(i), s.name);
            expected += 2 * fuzz::BACKEND_COUNT;
        }
    }
    static constexpr uint32_t BIG_COUNTS[] = {0xFFFFFFFF, 0x0FFFFFFF, 0x10000000, 0x03FFFFFF,
                                              0x43FFFFFF, 0x83FFFFFF, 0xC3FFFFFF, 0x04000000,
                                              0x7FFFFFFF, 0x80000000, 0x0000FFFF, 0x0000FFFE};
    Rng rng(0x5EED0004);
    uint64_t i = 0;
    for (const Seed& s : MutationSeeds()) {
        for (int round = 0; round < 100; ++round) {
            Stream m = s.stream;
            const uint32_t v = BIG_COUNTS[rng.Below(std::size(BIG_COUNTS))];
            const size_t width = rng.Below(2) == 0 ? 2 : 4;
            if (m.size() < width) continue;
            const size_t pos = rng.Below(m.size() - width + 1);
            for (size_t k = 0; k < width; ++k)
                m[pos + k] = static_cast<uint8_t>(v >> (8 * k));
            run.Run(m, Rotating(i++), s.name + " big value at " + std::to_string(pos));
        }
        expected += 100;
    }
    run.Expect(expected);
}

// Each allocation of a seed's read refused in turn, under a rotating set-up;
// then refusals at random points of mutated seeds.
TEST(Mutation, EveryAllocationRefusedInTurn) {
    Runner run;
    size_t expected = 0;
    uint64_t i = 0;
    for (const Seed& s : AllSeeds()) {
        const ReadConfig plain = Rotating(i);
        const fuzz::Outcome o = fuzz::ReadOnce(s.stream.data(), s.stream.size(), plain);
        ASSERT_TRUE(o.setUp) << s.name;
        for (uint64_t n = 1; n <= o.allocations + 1; ++n) {
            ReadConfig c = Rotating(i++);
            c.failNth = n;
            run.Run(s.stream, c, s.name);
            ++expected;
        }
    }
    Rng rng(0x5EED0005);
    for (const Seed& s : MutationSeeds()) {
        for (int round = 0; round < 100; ++round) {
            Stream m = s.stream;
            m[rng.Below(m.size())] ^= static_cast<uint8_t>(1u << rng.Below(8));
            ReadConfig c = Rotating(i++);
            c.failNth = 1 + rng.Below(60);
            run.Run(m, c, s.name + " with one bit flipped");
        }
        expected += 100;
    }
    run.Expect(expected);
}

}  // namespace
}  // namespace flent
