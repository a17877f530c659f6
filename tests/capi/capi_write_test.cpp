// SPDX-License-Identifier: Apache-2.0
// What flent_tree_write_file answers when the write loses data: entries cut
// to fit their fields, and errors the writer records while still saying
// true. Linked to the interface's objects, so trees can be grown past what a
// small stream holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "capi/handles.h"
#include "capi/write_outcome.h"
#include "flent/flent_c.h"
#include "stream/diag_codes.h"
#include "tests/stream_helpers.h"
#include "tests/temp_dir_helpers.h"

namespace flent::test {
namespace {

// Variant 0, header words 0: root block 1 holding one double 1.0 under tag
// 288, whose count word counts doubles (the reader names the array 290).
const std::string DOUBLE_STREAM = std::string("\xDC\x54\xEF\x12", 4) + std::string(24, '\0') +
                                  std::string(
                                      "\x01\x04"
                                      "\x20\x15\x01\x00\x00\x00"
                                      "\x00\x00\x00\x00\x00\x00\xF0\x3F"
                                      "\x00\x00",
                                      18);

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<Diag> TreeDiags(const flent_tree* tree) {
    std::vector<Diag> out;
    for (size_t i = 0; i < flent_tree_diag_count(tree); ++i) {
        flent_diag d{};
        EXPECT_EQ(flent_tree_diag(tree, i, &d), FLENT_OK);
        out.push_back(Diag{d.severity, d.code, d.arg1, d.arg2});
    }
    return out;
}

// 2^24 doubles outside tag 288 do not fit the 24 bits their count word keeps
// for them: the writer cuts the array to none, and that is no success.
TEST(CInterfaceWrite, DoublesCutToNoneAreReported) {
    TempDir dir("capi");
    flent_tree* tree = nullptr;
    ASSERT_EQ(flent_tree_read_memory(DOUBLE_STREAM.data(), DOUBLE_STREAM.size(), &tree), FLENT_OK);
    FLENT* entry = tree->root->Find(290, KIND_DBL);
    ASSERT_NE(entry, nullptr);
    auto& doubles = static_cast<FLENT_DBL&>(*entry);
    ASSERT_EQ(doubles.count, 1u);

    // The array as read: written back byte for byte.
    const std::string path = dir.Path("doubles.flent");
    EXPECT_EQ(flent_tree_write_file(tree, path.c_str(), 0), FLENT_OK);
    EXPECT_TRUE(TreeDiags(tree).empty());

    constexpr uint32_t COUNT = uint32_t{1} << 24;
    doubles.ReleaseData();
    doubles.data = static_cast<double*>(Alloc(size_t{COUNT} * sizeof(double)));
    ASSERT_NE(doubles.data, nullptr);
    doubles.count = COUNT;
    for (uint32_t i = 0; i < COUNT; ++i)
        doubles.data[i] = 0.5;

    EXPECT_EQ(flent_tree_write_file(tree, path.c_str(), 0), FLENT_E_CUT);
    EXPECT_EQ(TreeDiags(tree), (std::vector<Diag>{{SEV_ERROR, DIAG_ENTRY_CUT, 290, 0}}));
    EXPECT_EQ(doubles.count, 0u) << "the tree holds what the file holds";
    flent_tree_free(tree);

    // The file is whole and holds the array as cut: no doubles.
    tree = nullptr;
    ASSERT_EQ(flent_tree_read_file(path.c_str(), &tree), FLENT_OK);
    EXPECT_EQ(flent_tree_failed(tree), 0);
    EXPECT_EQ(flent_entry_count(flent_entry_find(flent_tree_root(tree), 290, FLENT_KIND_DBL)), 0u);
    flent_tree_free(tree);
    EXPECT_EQ(ReadAll(path).size(), DOUBLE_STREAM.size() - 8);
}

// Every error a write records counts, whatever the writer's answer: a seek
// after a refused write clears the failure flag but not the record.
TEST(CInterfaceWrite, OutcomeCountsEveryRecordedError) {
    constexpr uint16_t NONE = 0;
    const struct {
        const char* name;
        bool written;
        bool closed;
        bool failed;
        std::vector<Diag> diags;
        uint16_t unrecorded;  // a severity noted without its record
        flent_status want;
    } CASES[] = {
        {"clean", true, true, false, {}, NONE, FLENT_OK},
        {"a warning",
         true,
         true,
         false,
         {{SEV_WARNING, DIAG_ARRAY_COUNT_CUT, 5, 0}},
         NONE,
         FLENT_OK},
        {"the writer said false", false, true, false, {}, NONE, FLENT_E_WRITE},
        {"the close failed", true, false, false, {}, NONE, FLENT_E_WRITE},
        {"the flag is set", true, true, true, {}, NONE, FLENT_E_WRITE},
        {"a cut", true, true, false, {{SEV_ERROR, DIAG_ENTRY_CUT, 290, 0}}, NONE, FLENT_E_CUT},
        {"a cut the writer said false over",
         false,
         true,
         false,
         {{SEV_ERROR, DIAG_ENTRY_CUT, 7, 0}},
         NONE,
         FLENT_E_CUT},
        {"a refused header word, the flag cleared by a seek",
         true,
         true,
         false,
         {{SEV_ERROR, DIAG_WRITE_U16, 3, 1}},
         NONE,
         FLENT_E_WRITE},
        {"a string left out of a paged buffer",
         true,
         true,
         false,
         {{SEV_ERROR, DIAG_PAGED_TOO_LARGE, 4, 1}},
         NONE,
         FLENT_E_WRITE},
        {"a cut and a refused write",
         true,
         true,
         false,
         {{SEV_ERROR, DIAG_ENTRY_CUT, 290, 0}, {SEV_ERROR, DIAG_WRITE_DATA, 6, 1}},
         NONE,
         FLENT_E_WRITE},
        {"an error without its record", true, true, false, {}, SEV_ERROR, FLENT_E_WRITE},
        {"a warning without its record", true, true, false, {}, SEV_WARNING, FLENT_OK},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        FLENT_IO io;
        io.Init(nullptr, 0, 0);
        for (const Diag& d : c.diags)
            io.AddError(d.severity, d.code, d.arg1, d.arg2);
        if (c.unrecorded > io.maxSeverity) io.maxSeverity = c.unrecorded;
        io.failed = c.failed;
        EXPECT_EQ(capi::WriteOutcome(c.written, c.closed, io), c.want);
        io.Done();
    }
}

}  // namespace
}  // namespace flent::test
