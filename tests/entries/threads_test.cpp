// SPDX-License-Identifier: Apache-2.0
// Independent contexts on different threads share nothing: eight threads
// each read a file of their own many times at once, through contexts of
// their own, and every read gives what the same read gives on one thread.
// The ThreadSanitizer build runs this too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "entries/block_reader.h"
#include "tests/blocks_helpers.h"

namespace flent {
namespace {

using test::BlockBody;
using test::BodyRead;
using test::Describe;
using test::Diag;

constexpr int kThreads = 8;
constexpr int kRounds = 25;

// A body per thread: nested blocks, lists, strings and arrays, a repeat and
// (for odd threads) a cut at the end, so that diagnostics differ too.
std::vector<uint8_t> BodyFor(int t) {
    BlockBody b(0);
    for (int i = 0; i < 40 + t; ++i) {
        b.Block(static_cast<uint32_t>(1 + i)).Ints(1, {static_cast<int16_t>(t), 2});
        b.Str16(2, std::string(static_cast<size_t>(3 + i % 20), static_cast<char>('a' + t)));
        b.Member(41).Lngs(3, {i}).End().Member(41).Flts(4, {1.5f}).End();
        b.Ints(1, {9}).End();  // a repeated tag: diagnostic 29
    }
    if (t % 2 == 0) {
        b.End();
    } else {
        b.Hdr(0, SC_STR16, 7).U16(100).Raw({'x'});
    }
    return b;
}

struct Result {
    std::string tree;
    std::vector<Diag> diags;
    bool operator==(const Result&) const = default;
};

Result ReadOnce(const std::vector<uint8_t>& body) {
    BodyRead r(body);
    r.Read(READ_ROOT);
    return {Describe(r.root), r.Diagnostics()};
}

TEST(Threads, IndependentContextsReadAtOnceAsOnOneThread) {
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<Result> expected;
    for (int t = 0; t < kThreads; ++t) {
        bodies.push_back(BodyFor(t));
        expected.push_back(ReadOnce(bodies.back()));
    }
    std::atomic<int> mismatches{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                if (!(ReadOnce(bodies[t]) == expected[t])) ++mismatches;
            }
        });
    }
    go = true;
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_NE(expected[0].tree, expected[1].tree);
    EXPECT_FALSE(expected[1].diags.empty());
}

}  // namespace
}  // namespace flent
