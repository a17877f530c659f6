// SPDX-License-Identifier: Apache-2.0
// The C interface when storage runs out: each allocation of a read and of a
// sizes question is refused in turn. Every call must still answer with one of
// its documented statuses, hand back no tree on FLENT_E_NO_MEMORY, and leave
// nothing allocated once the tree is freed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/alloc.h"
#include "flent/flent_c.h"
#include "tests/stream_helpers.h"
#include "tests/temp_dir_helpers.h"

namespace flent::test {
namespace {

// Variant 0: root block 1 named "ab" holding two 16-bit integers (tag 10), the
// sizes-table block 989 with text "rows" (971) and kind 1 (793), and a list
// of two blocks under tag 41: a read allocates for each of them.
const std::string TREE_STREAM = std::string("\xDC\x54\xEF\x12", 4) + std::string(24, '\0') +
                                std::string(
                                    "\x01\x04"
                                    "\x02\x20"
                                    "ab"
                                    "\x0A\x44\xFF\xFF\x2C\x01"
                                    "\xDD\x07"
                                    "\xCB\x0B\x04\x00rows"
                                    "\x19\xC3\x01\x00\x00\x00"
                                    "\x00\x00"
                                    "\x29\x10\x01\x24\x00\x00"
                                    "\x29\x10\x02\x24\x00\x00"
                                    "\x00\x00",
                                    44);

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Calls `step` with the Nth allocation refused, for N = 1, 2, ... until a
// call refuses none; `step` checks the answer. Checks that nothing is left
// allocated after each call. Returns how many allocations were refused.
template <class Step>
uint64_t RefuseEachAllocation(Step step) {
    for (uint64_t n = 1; n < 1000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        SeamGuard guard;
        const uint64_t before = alloc_test::Get().outstanding;
        alloc_test::FailNth(n);
        step();
        const bool refused = alloc_test::Get().failures != 0;
        alloc_test::Reset();
        EXPECT_EQ(alloc_test::Get().outstanding, before);
        if (!refused) return n - 1;
    }
    ADD_FAILURE() << "a call still allocated after 1000 allocations";
    return 0;
}

TEST(CInterfaceNoMemory, ReadingFromMemoryOrFile) {
    TempDir dir("capi");
    const std::string path = dir.Write("tree.flent", TREE_STREAM);
    // Flags 0 through the plain functions, the others through the _ex ones.
    for (const bool fromFile : {false, true}) {
        for (const uint32_t flags :
             {0u, uint32_t{FLENT_READ_ROOT_MODE}, uint32_t{FLENT_READ_AS_EXPORTS}}) {
            SCOPED_TRACE(std::string(fromFile ? "file" : "memory") + ", flags " +
                         std::to_string(flags));
            const uint64_t refused = RefuseEachAllocation([&] {
                flent_tree* tree = nullptr;
                flent_status status;
                if (flags == 0) {
                    status = fromFile ? flent_tree_read_file(path.c_str(), &tree)
                                      : flent_tree_read_memory(TREE_STREAM.data(),
                                                               TREE_STREAM.size(), &tree);
                } else {
                    status = fromFile ? flent_tree_read_file_ex(path.c_str(), flags, &tree)
                                      : flent_tree_read_memory_ex(TREE_STREAM.data(),
                                                                  TREE_STREAM.size(), flags, &tree);
                }
                if (status == FLENT_OK) {
                    // The reader keeps what it could and says what it dropped.
                    ASSERT_NE(tree, nullptr);
                    EXPECT_EQ(flent_entry_tag(flent_tree_root(tree)), 1u);
                } else {
                    EXPECT_EQ(status, FLENT_E_NO_MEMORY);
                    EXPECT_EQ(tree, nullptr);
                }
                flent_tree_free(tree);
            });
            // The tree, the flat copy, the root, children, name, data, members and
            // the diagnostic copy: each was refused once.
            EXPECT_GE(refused, 8u);
        }
    }
}

// The stream handed out by a caller's read function in pieces of 3 bytes.
struct Pieces {
    const std::string* bytes;
    size_t pos;
};
size_t ReadPieces(void* user, void* buffer, size_t size) {
    auto* p = static_cast<Pieces*>(user);
    size_t n = p->bytes->size() - p->pos;
    if (n > 3) n = 3;
    if (n > size) n = size;
    std::memcpy(buffer, p->bytes->data() + p->pos, n);
    p->pos += n;
    return n;
}

TEST(CInterfaceNoMemory, ReadingFromACallback) {
    for (const uint32_t flags : {0u, uint32_t{FLENT_READ_AS_EXPORTS}}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        const uint64_t refused = RefuseEachAllocation([&] {
            Pieces pieces{&TREE_STREAM, 0};
            flent_tree* tree = nullptr;
            const flent_status status = flent_tree_read_callback(ReadPieces, &pieces, flags, &tree);
            if (status == FLENT_OK) {
                ASSERT_NE(tree, nullptr);
                EXPECT_EQ(flent_entry_tag(flent_tree_root(tree)), 1u);
            } else {
                EXPECT_EQ(status, FLENT_E_NO_MEMORY);
                EXPECT_EQ(tree, nullptr);
            }
            flent_tree_free(tree);
        });
        EXPECT_GE(refused, 7u);
    }
}

TEST(CInterfaceNoMemory, RefusedFileKeptAsATree) {
    TempDir dir("capi");
    const std::string missing = dir.Path("missing.flent");
    const uint64_t refused = RefuseEachAllocation([&] {
        flent_tree* tree = nullptr;
        const flent_status status =
            flent_tree_read_file_ex(missing.c_str(), FLENT_READ_TREE_ALWAYS, &tree);
        if (tree != nullptr) {
            EXPECT_EQ(status, FLENT_E_OPEN);
            EXPECT_EQ(flent_tree_refusal(tree), FLENT_REFUSAL_NO_FILE);
        } else {
            EXPECT_EQ(status, FLENT_E_NO_MEMORY);
        }
        flent_tree_free(tree);
    });
    EXPECT_EQ(refused, 1u);
}

TEST(CInterfaceNoMemory, SizesTableFromMemory) {
    const uint64_t refused = RefuseEachAllocation([&] {
        int32_t answer = 99;
        char text[8] = "old";
        size_t needed = 0;
        const flent_status status = flent_sizes_table_memory(TREE_STREAM.data(), TREE_STREAM.size(),
                                                             &answer, text, sizeof text, &needed);
        if (status == FLENT_OK) {
            const std::string kept = text;
            EXPECT_TRUE(answer == -2 || answer == static_cast<int32_t>(kept.size())) << answer;
            EXPECT_TRUE(kept == "rows" || kept.empty()) << kept;
        } else {
            EXPECT_EQ(status, FLENT_E_NO_MEMORY);
            EXPECT_EQ(answer, -2);
            EXPECT_EQ(std::string(text), "");
        }
    });
    EXPECT_GE(refused, 8u);
}

TEST(CInterfaceNoMemory, SizesDataFromMemory) {
    const uint64_t refused = RefuseEachAllocation([&] {
        int32_t answer = 99;
        char text[8] = "old";
        size_t needed = 0;
        const flent_status status = flent_sizes_data_memory(TREE_STREAM.data(), TREE_STREAM.size(),
                                                            &answer, text, sizeof text, &needed);
        // The stream holds no data entry: nothing found either way.
        EXPECT_TRUE(status == FLENT_OK || status == FLENT_E_NO_MEMORY) << status;
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(std::string(text), "");
    });
    EXPECT_GE(refused, 8u);
}

TEST(CInterfaceNoMemory, SizesTable) {
    TempDir dir("capi");
    const std::string path = dir.Write("tree.flent", TREE_STREAM);
    const uint64_t refused = RefuseEachAllocation([&] {
        int32_t answer = 99;
        char text[8] = "old";
        size_t needed = 0;
        const flent_status status =
            flent_sizes_table(path.c_str(), &answer, text, sizeof text, &needed);
        if (status == FLENT_OK) {
            // Whatever was dropped, an answer about what was read: no table,
            // or kind 1 answered with the length of the text that was kept.
            const std::string kept = text;
            EXPECT_TRUE(answer == -2 || answer == static_cast<int32_t>(kept.size())) << answer;
            EXPECT_TRUE(kept == "rows" || kept.empty()) << kept;
            EXPECT_EQ(needed, std::string(text).size() + 1);
        } else {
            EXPECT_EQ(status, FLENT_E_NO_MEMORY);
            EXPECT_EQ(answer, -2);
            EXPECT_EQ(std::string(text), "");
        }
    });
    EXPECT_GE(refused, 8u);
}

TEST(CInterfaceNoMemory, WritingKeepsTheTreeWhole) {
    TempDir dir("capi");
    flent_tree* tree = nullptr;
    ASSERT_EQ(flent_tree_read_memory(TREE_STREAM.data(), TREE_STREAM.size(), &tree), FLENT_OK);
    const std::string out = dir.Path("written.flent");
    RefuseEachAllocation([&] {
        const flent_status status = flent_tree_write_file(tree, out.c_str(), 0);
        EXPECT_TRUE(status == FLENT_OK || status == FLENT_E_NO_MEMORY) << status;
    });
    EXPECT_EQ(flent_tree_write_file(tree, out.c_str(), 0), FLENT_OK);
    EXPECT_EQ(ReadAll(out), TREE_STREAM);
    flent_tree_free(tree);
}

}  // namespace
}  // namespace flent::test
