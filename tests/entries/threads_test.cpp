// SPDX-License-Identifier: Apache-2.0
// Independent contexts on different threads share nothing: eight threads
// each read a file of their own many times at once, through contexts of
// their own (from the file and from a flat buffer over its bytes), and write
// the tree back to a file of their own; every read and every write gives
// what the same one gives on one thread. The input files are written before
// the threads start. The ThreadSanitizer build runs this too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "entries/block_reader.h"
#include "entries/stream_writer.h"
#include "stream/backends.h"
#include "tests/blocks_helpers.h"
#include "tests/temp_dir_helpers.h"

namespace flent {
namespace {

using test::BlockBody;
using test::Describe;
using test::Diag;
using test::Diags;
using test::TempDir;

constexpr int THREAD_COUNT = 8;
constexpr int ROUNDS_PER_THREAD = 25;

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
    std::vector<uint8_t> written;  // the tree written back as a stream, when asked for
    bool operator==(const Result&) const = default;
};

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

// Writes `root` as a layout-0 stream to `path` and returns the bytes.
std::vector<uint8_t> WriteBack(FLENT_BLK& root, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return {0xEE};
    FLENT_IO io{};
    io.Init(f, 0x5A3C96E1, 0);
    const uint32_t words[6] = {1, 2, 0, 4, 5, 6};
    const bool ok = WriteStream(io, words, root);
    io.Done();
    std::fclose(f);
    return ok ? FileBytes(path) : std::vector<uint8_t>{0xEF};
}

// A root read of `bytes` from the file at `path`, or from a flat buffer
// holding them.
Result ReadOnce(const std::string& path, const std::vector<uint8_t>& bytes, bool fromFile,
                const std::string& writeTo = "") {
    FILE* file = nullptr;
    FLENT_IO io{};
    if (fromFile) {
        file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return {"cannot open " + path, {}, {}};
        io.Init(file, 0, 0);
    } else {
        io.InitFlat(NewFlatBuf(bytes.data(), static_cast<uint32_t>(bytes.size())), 0, 0);
    }
    Result r;
    {
        FLENT_BLK root(1, nullptr);
        ReadBlockBody(&root, io, READ_ROOT);
        r = {Describe(root), Diags(io), {}};
        if (!writeTo.empty()) r.written = WriteBack(root, writeTo);
    }
    io.Done();
    if (file != nullptr) std::fclose(file);
    return r;
}

TEST(Threads, IndependentContextsReadAtOnceAsOnOneThread) {
    TempDir dir("threads");
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<std::string> paths;
    std::vector<Result> expected;
    for (int t = 0; t < THREAD_COUNT; ++t) {
        bodies.push_back(BodyFor(t));
        const std::vector<uint8_t>& b = bodies.back();
        paths.push_back(dir.Write("body" + std::to_string(t), std::string(b.begin(), b.end())));
        const std::string out = dir.Path("out" + std::to_string(t));
        expected.push_back(ReadOnce(paths.back(), b, true, out));
        ASSERT_GT(expected.back().written.size(), 32u) << t;
        ASSERT_EQ(ReadOnce(paths.back(), b, false, out), expected.back()) << t;
    }
    std::atomic<int> mismatches{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREAD_COUNT; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < ROUNDS_PER_THREAD; ++round) {
                const std::string out = dir.Path("out" + std::to_string(t));
                if (!(ReadOnce(paths[t], bodies[t], round % 2 == 0, out) == expected[t]))
                    ++mismatches;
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
