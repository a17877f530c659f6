// SPDX-License-Identifier: Apache-2.0
// The exports fuzz target in CI: its saved inputs and the samples, whole and
// cut at every offset, are written to a file and handed to the four exports,
// whose answers must be those of a full read of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/exports_harness.h"

namespace flent {
namespace {

namespace fs = std::filesystem;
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

TEST(ExportsFuzz, SavedInputsAnswerAsTheFullRead) {
    auto all = Files(RepoDir() / "fuzz" / "corpus_exports");
    ASSERT_GE(all.size(), 10u) << "no corpus under " << RepoDir().string();
    for (auto& f : Files(RepoDir() / "fuzz" / "regressions_exports"))
        all.push_back(std::move(f));
    for (const auto& [name, bytes] : all) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fuzz::CheckExports(bytes.data(), bytes.size()), std::vector<std::string>{});
    }
}

TEST(ExportsFuzz, SamplesCutAnywhereAnswerAsTheFullRead) {
    for (const auto& [name, bytes] : Files(RepoDir() / "examples")) {
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            SCOPED_TRACE(name + " cut at " + std::to_string(cut));
            EXPECT_EQ(fuzz::CheckExports(bytes.data(), cut), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace flent
