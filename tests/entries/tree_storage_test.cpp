// SPDX-License-Identifier: Apache-2.0
// A root block's tree in storage of its own: which entries and payloads the
// reader makes there, that entries a program makes, unlinks or refills beside
// them are given back as before, that a second read into the same root keeps
// using its storage, and that the storage stays within a multiple of the
// input when a read keeps dropping what it made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/alloc.h"
#include "entries/block_reader.h"
#include "tests/blocks_helpers.h"

namespace flent {
namespace {

using test::BlockBody;
using test::BodyRead;
using test::ChildAt;
using test::Describe;
using test::SeamGuard;

std::vector<uint8_t> Sample() {
    BlockBody b(0);
    b.Ints(5, {1, 2, 3}).Str16(6, "short text").Block(7).Lngs(8, {9}).End();
    b.Str16(9, std::string(2000, 'x'));  // a payload above the arena's limit
    b.Member(41).Ints(1, {4}).End();
    b.End();
    return b;
}

// In root mode and in a complete read (nested mode on a root) alike.
TEST(TreeStorage, TheReaderMakesARootsEntriesAndSmallPayloadsInItsArena) {
    for (const int mode : {READ_ROOT, READ_NESTED}) {
        SCOPED_TRACE(mode);
        SeamGuard guard;
        const uint64_t before = alloc_test::Get().outstanding;
        {
            BodyRead r(Sample());
            r.Read(mode);
            ASSERT_FALSE(r.fs.io.failed);
            ASSERT_NE(r.root.arena, nullptr);
            EXPECT_EQ(r.fs.io.arena, nullptr);  // only while the root is read
            struct Case {
                size_t child;
                uint8_t pooled;
            } const cases[] = {
                {0, POOLED_OBJECT | POOLED_DATA},  // int5, 6 bytes
                {1, POOLED_OBJECT | POOLED_DATA},  // str6, 11 bytes
                {2, POOLED_OBJECT},                // blk7: a block holds no payload
                {3, POOLED_OBJECT},                // str9: 2001 bytes from the seam
                {4, POOLED_OBJECT},                // list41
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(c.child);
                const FLENT* e = ChildAt(r.root, c.child);
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->pooled, c.pooled);
            }
            const auto* block = static_cast<const FLENT_BLK*>(ChildAt(r.root, 2));
            EXPECT_EQ(block->first->pooled, POOLED_OBJECT | POOLED_DATA);
            EXPECT_EQ(block->arena, nullptr);  // only the root owns one
            const auto* list = static_cast<const FLENT_BLK_LST*>(ChildAt(r.root, 4));
            EXPECT_EQ(list->first->pooled, POOLED_OBJECT);
            EXPECT_GT(alloc_test::Get().outstanding, before);
        }
        EXPECT_EQ(alloc_test::Get().outstanding, before);
    }
}

TEST(TreeStorage, ABlockWithAParentReadOnItsOwnAndProgramMadeEntriesUseTheSeam) {
    SeamGuard guard;
    BodyRead r(Sample());
    FLENT_BLK holder(1, nullptr);
    FLENT_BLK inner(2, &holder);
    ReadBlockBody(&inner, r.fs.io, READ_NESTED);
    ASSERT_FALSE(r.fs.io.failed);
    EXPECT_EQ(inner.arena, nullptr);
    ASSERT_NE(inner.first, nullptr);
    for (const FLENT* e = inner.first; e != nullptr; e = e->next)
        EXPECT_EQ(e->pooled, 0) << e->tag;
    auto* made = new FLENT_INT(3, &r.root);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->pooled, 0);
    delete made;
}

// Everything a program does beside the reader's entries: append its own
// entry, unlink and delete one of the reader's, put storage of its own into
// a reader's entry. The root's destruction then gives back every byte.
TEST(TreeStorage, ProgramChangesToAReadTreeGiveEveryByteBack) {
    SeamGuard guard;
    const uint64_t before = alloc_test::Get().outstanding;
    {
        BodyRead r(Sample());
        r.Read(READ_ROOT);
        ASSERT_FALSE(r.fs.io.failed);

        auto* own = new FLENT_LNG(30, &r.root);
        ASSERT_NE(own, nullptr);
        own->data = static_cast<int32_t*>(Alloc(4 * sizeof(int32_t)));
        ASSERT_NE(own->data, nullptr);
        own->count = 4;
        r.root.Append(own);

        // Unlink the first child (int5) and delete it.
        FLENT* first = r.root.first;
        r.root.first = first->next;
        delete first;

        // Refill the string's payload with storage of the program's own.
        auto* str = static_cast<FLENT_STR*>(r.root.first);
        ASSERT_EQ(str->kind, KIND_STR);
        str->ReleaseData();
        EXPECT_EQ(str->pooled, POOLED_OBJECT);
        str->data = static_cast<char*>(Alloc(3));
        ASSERT_NE(str->data, nullptr);
        str->data[0] = 'o';
        str->data[1] = 'k';
        str->data[2] = '\0';
        str->length = 2;

        EXPECT_TRUE(r.root.SetBlockName("named"));
        EXPECT_EQ(Describe(r.root).substr(0, 22), "blk1 'named'{str6\"ok\";");
    }
    EXPECT_EQ(alloc_test::Get().outstanding, before);
}

TEST(TreeStorage, ASecondReadIntoTheSameRootKeepsItsArena) {
    SeamGuard guard;
    BlockBody b(0);
    b.Ints(5, {1}).End().Ints(5, {2, 3}).Str16(6, "ab").End();
    BodyRead r(b);
    r.Read(READ_ROOT);
    TreeArena* const arena = r.root.arena;
    ASSERT_NE(arena, nullptr);
    r.Read(READ_ROOT);  // the second body: a repeat of 5 and a new 6
    EXPECT_EQ(r.root.arena, arena);
    EXPECT_EQ(Describe(r.root), "blk1{int5[2,3]; str6\"ab\"}");
    EXPECT_EQ(ChildAt(r.root, 1)->pooled, POOLED_OBJECT | POOLED_DATA);
}

// Temporaries (an earlier entry of another class), repeats read into an
// earlier entry and dropped tag-40 members each leave their bytes in the
// arena until the root goes; each came from input bytes of its own.
TEST(TreeStorage, DroppedObjectsKeepTheArenaWithinAMultipleOfTheInput) {
    struct Case {
        const char* name;
        void (*repeat)(BlockBody&);
    } const cases[] = {
        {"temporary of another class", [](BlockBody& b) { b.Lngs(5, {7}); }},
        {"re-read into the earlier entry",
         [](BlockBody& b) {
             b.Ints(5, {1, 2, 3, 4});
         }},
        {"re-read string", [](BlockBody& b) { b.Str16(6, "twelve bytes"); }},
        {"dropped tag-40 member", [](BlockBody& b) { b.Member(40).Ints(1, {4}).End(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamGuard guard;
        BlockBody b(0);
        b.Ints(5, {1}).Str16(6, "x").Member(40).Ints(1, {4}).End();
        for (int i = 0; i < 5000; ++i)
            c.repeat(b);
        b.End();
        const uint64_t before = alloc_test::Get().outstanding;
        BodyRead r(b);
        r.Read(READ_ROOT);
        ASSERT_NE(r.root.arena, nullptr);
        EXPECT_LE(r.root.arena->HeldBytes(), 64 * b.size() + 4096);
        EXPECT_LE(alloc_test::Get().peak - before, 64 * b.size() + (1u << 16));
        EXPECT_LT(Describe(r.root).size(), 100u);  // the tree itself stays small
    }
}

// A host reading file after file on one thread: after each teardown the
// seam has every byte back and the thread keeps at most ARENA_CACHE_BYTES
// for its next trees; once every file was read, each tree is read into
// pieces kept from the trees before (the cache lends the tree all it holds
// and nothing more is taken), and reads as it did the first time.
TEST(TreeStorage, AHostReadingAThousandFilesHoldsSteadyMemory) {
    SeamGuard guard;
    ReleaseCachedStorage();
    constexpr int FILES = 10;
    std::vector<std::vector<uint8_t>> bodies;
    for (int f = 0; f < FILES; ++f) {
        BlockBody b(0);
        const int blocks = f + 1 == FILES ? 600 : 20 * (f + 1);
        for (int k = 0; k < blocks; ++k) {
            b.Block(static_cast<uint32_t>(1 + k % 1000)).Ints(1, {static_cast<int16_t>(k), 2});
            b.Str16(2, std::string(static_cast<size_t>(3 + k % 40), static_cast<char>('a' + f)));
            for (int j = 0; j < 60; ++j)
                b.Lngs(static_cast<uint32_t>(3 + j), {k, j});
            if (k % 50 == 0) b.Str16(63, std::string(1500, 'p'));  // from the seam
            b.End();
        }
        b.End();
        bodies.push_back(b);
    }
    std::vector<std::string> trees(FILES);
    const uint64_t before = alloc_test::Get().outstanding;
    size_t steady = 0;
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        const int f = i % FILES;
        {
            BodyRead r(bodies[static_cast<size_t>(f)]);
            r.Read(READ_ROOT);
            ASSERT_FALSE(r.fs.io.failed);
            ASSERT_NE(r.root.arena, nullptr);
            if (i < FILES) {
                trees[static_cast<size_t>(f)] = Describe(r.root);
            } else {
                ASSERT_EQ(CachedStorageBytes() + r.root.arena->HeldBytes(), steady);
                if (i % 97 == 0) {
                    ASSERT_EQ(Describe(r.root), trees[static_cast<size_t>(f)]);
                }
            }
        }
        ASSERT_EQ(alloc_test::Get().outstanding, before);
        ASSERT_LE(CachedStorageBytes(), ARENA_CACHE_BYTES);
        if (i == FILES - 1) steady = CachedStorageBytes();
        if (i >= FILES) {
            ASSERT_EQ(CachedStorageBytes(), steady);
        }
    }
    EXPECT_GT(steady, ARENA_PIECE_MAX);
    ReleaseCachedStorage();
    EXPECT_EQ(CachedStorageBytes(), 0u);
}

}  // namespace
}  // namespace flent
