// SPDX-License-Identifier: Apache-2.0
// The distinct-list fuzz target in CI: its saved inputs replayed, and a
// series of generated inputs offered to a tag-40 list and to the plain rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/distinct_list_harness.h"

namespace flent {
namespace {

namespace fs = std::filesystem;

fs::path FuzzDir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz";
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> Files(const char* dir) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(FuzzDir() / dir, ec)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out.push_back(
            {e.path().filename().string(), std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                                                std::istreambuf_iterator<char>())});
    }
    return out;
}

TEST(DistinctListFuzz, SavedInputsDecideAsThePlainRule) {
    auto all = Files("corpus_distinct_list");
    ASSERT_GE(all.size(), 3u) << "no corpus under " << FuzzDir().string();
    for (auto& f : Files("regressions_distinct_list"))
        all.push_back(std::move(f));
    for (const auto& [name, bytes] : all) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fuzz::CheckDistinctList(bytes.data(), bytes.size()), std::vector<std::string>{});
    }
}

TEST(DistinctListFuzz, GeneratedListsDecideAsThePlainRule) {
    uint64_t state = 40;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint8_t>(state >> 56);
    };
    for (int series = 0; series < 60; ++series) {
        std::vector<uint8_t> input(64 + 40 * series);
        for (uint8_t& b : input)
            b = next();
        // Every fourth list refuses one of the allocations of its look-ups.
        input[0] = series % 4 == 3 ? 0x80 : 0;
        SCOPED_TRACE(series);
        EXPECT_EQ(fuzz::CheckDistinctList(input.data(), input.size()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace flent
