// SPDX-License-Identifier: Apache-2.0
// The entry classes: construction, look-up by tag and kind, block names, the
// answers of non-block entries and destruction of a whole tree.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/alloc.h"
#include "entries/entry.h"
#include "tests/stream_helpers.h"

namespace flent {
namespace {

using test::SeamGuard;

// Every concrete class, made with tag 1029 and a parent, answers tag 5, its own
// kind, no link and empty own fields.
TEST(EntryConstruction, MasksTagToTenBitsAndStartsEmpty) {
    // It comes before the entries because each constructor takes its address, and it outlives them
    // because Append hands them over to be deleted with it.
    FLENT_BLK parent(1, nullptr);
    struct Case {
        FLENT_KIND kind;
        FLENT* entry;
    };
    // The order of the rows matters: the checks after the loop pick entries by index and cast them
    // to the class expected there, so a moved row would make those casts wrong. The tag 1029 is
    // 1024 + 5, so keeping ten bits leaves 5.
    const Case cases[] = {
        {KIND_BLK, new FLENT_BLK(1029, &parent)}, {KIND_BLK_LST, new FLENT_BLK_LST(1029, &parent)},
        {KIND_INT, new FLENT_INT(1029, &parent)}, {KIND_LNG, new FLENT_LNG(1029, &parent)},
        {KIND_FLT, new FLENT_FLT(1029, &parent)}, {KIND_DBL, new FLENT_DBL(1029, &parent)},
        {KIND_STR, new FLENT_STR(1029, &parent)}, {KIND_BSTR, new FLENT_BSTR(1029, &parent)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        ASSERT_NE(c.entry, nullptr);
        EXPECT_EQ(c.entry->tag, 5u);
        EXPECT_EQ(c.entry->kind, c.kind);
        EXPECT_EQ(c.entry->next, nullptr);
        EXPECT_EQ(c.entry->parent, &parent);
        EXPECT_EQ(c.entry->FirstChild(), nullptr);
        EXPECT_EQ(c.entry->FirstMember(), nullptr);
        EXPECT_EQ(c.entry->BlockName(), nullptr);
        EXPECT_EQ(c.entry->BlockNameLength(), 0u);
        parent.Append(c.entry);  // the parent destroys them
    }

    // The entries are still alive here, since the parent holds them until the test ends. The casts
    // are unchecked and rest on the row order alone.
    auto* blk = static_cast<FLENT_BLK*>(cases[0].entry);
    EXPECT_EQ(blk->last, nullptr);
    EXPECT_EQ(blk->blockNumber, 0);
    EXPECT_EQ(blk->nameLength, 0);
    EXPECT_EQ(blk->name, nullptr);
    for (uint8_t b : blk->userBytes)
        EXPECT_EQ(b, 0);
    auto* lst = static_cast<FLENT_BLK_LST*>(cases[1].entry);
    EXPECT_EQ(lst->last, nullptr);
    EXPECT_EQ(lst->count, 0);
    EXPECT_EQ(static_cast<FLENT_INT*>(cases[2].entry)->count, 0u);
    EXPECT_EQ(static_cast<FLENT_INT*>(cases[2].entry)->data, nullptr);
    EXPECT_EQ(static_cast<FLENT_DBL*>(cases[5].entry)->data, nullptr);
    EXPECT_EQ(static_cast<FLENT_BSTR*>(cases[7].entry)->length, 0u);
    EXPECT_EQ(static_cast<FLENT_BSTR*>(cases[7].entry)->data, nullptr);
}

TEST(EntryConstruction, HighTagBitsAreDroppedWhateverTheirWidth) {
    const struct {
        // Only the low ten bits count: 0x12345678 ends in 0x678, which is 0110 0111 1000 in
        // binary, and its last ten bits are 0x278. 1024 has none of those bits set and so becomes
        // tag 0.
        uint32_t given, kept;
    } cases[] = {{0, 0}, {1023, 1023}, {1024, 0}, {0xFFFF, 1023}, {0x12345678, 0x278}};
    for (const auto& c : cases) {
        FLENT_STR s(c.given, nullptr);
        EXPECT_EQ(s.tag, c.kept) << c.given;
    }
}

TEST(EntryConstruction, FailedAllocationYieldsNullInsteadOfThrowing) {
    // The guard comes before the first allocation, so that the counters read at the end speak for
    // this test alone.
    SeamGuard guard;
    alloc_test::FailNth(1);
    // A new-expression gives null, without running the constructor, only when the operator new it
    // uses is declared not to throw. With a throwing one this line would leave the test by
    // exception.
    FLENT_INT* entry = new FLENT_INT(3, nullptr);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(alloc_test::Get().failures, 1u);
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
}

TEST(EntryAppend, LinksAtTheTailInOrder) {
    FLENT_BLK blk(1, nullptr);
    auto* a = new FLENT_INT(2, &blk);
    auto* b = new FLENT_LNG(3, &blk);
    auto* c = new FLENT_STR(4, &blk);
    blk.Append(a);
    // The first Append has no tail to link from, so it must set both ends of the chain; the later
    // ones change only the tail's next pointer and last.
    EXPECT_EQ(blk.first, a);
    EXPECT_EQ(blk.last, a);
    blk.Append(b);
    blk.Append(c);
    EXPECT_EQ(blk.first, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(blk.last, c);

    // The list names the block as its parent but is not appended to it. It lives on the stack, and
    // a block deletes what was appended to it.
    FLENT_BLK_LST lst(9, &blk);
    auto* m1 = new FLENT_BLK(9, &lst);
    auto* m2 = new FLENT_BLK(9, &lst);
    lst.Append(m1);
    lst.Append(m2);
    EXPECT_EQ(lst.FirstMember(), m1);
    EXPECT_EQ(m1->next, m2);
    EXPECT_EQ(lst.last, m2);
    // The list keeps its own count in step with the chain, so members must be added through Append
    // and not by linking them by hand.
    EXPECT_EQ(lst.count, 2);
}

// ---------------------------------------------------------------- Find

// A block holding: (971, STR), (971, BSTR), (10, INT), (10, FLT), (5, LNG)
// made from tag 1029, (12, BSTR).
class FindTest : public testing::Test {
  protected:
    // The order of this list is what the look-up cases rest on: the string stands before the blob
    // of the same tag, and the int before the float. The casts give the braces one element type,
    // which the loop needs to deduce it.
    void SetUp() override {
        for (FLENT* e : {static_cast<FLENT*>(str971), static_cast<FLENT*>(bstr971),
                         static_cast<FLENT*>(int10), static_cast<FLENT*>(flt10),
                         static_cast<FLENT*>(lng1029), static_cast<FLENT*>(bstr12)}) {
            blk.Append(e);
        }
    }
    // Members are built in the order they are declared, so the block exists before the entries
    // that point to it. After SetUp it owns them and deletes them with the fixture.
    FLENT_BLK blk{1, nullptr};
    FLENT_STR* str971 = new FLENT_STR(971, &blk);
    FLENT_BSTR* bstr971 = new FLENT_BSTR(971, &blk);
    FLENT_INT* int10 = new FLENT_INT(10, &blk);
    FLENT_FLT* flt10 = new FLENT_FLT(10, &blk);
    FLENT_LNG* lng1029 = new FLENT_LNG(1029, &blk);
    FLENT_BSTR* bstr12 = new FLENT_BSTR(12, &blk);
};

TEST_F(FindTest, MatchesTagThenKind) {
    const struct {
        uint32_t tag;
        FLENT_KIND kind;
        FLENT* expected;
    } cases[] = {
        {971, KIND_ANY, str971},  // the first with the tag, whatever follows
        {971, KIND_STR, str971},
        {971, KIND_BSTR, str971},  // asking for a blob takes a string too
        {10, KIND_ANY, int10},
        {10, KIND_INT, int10},
        {10, KIND_FLT, flt10},  // a child of the wrong kind is passed by
        {10, KIND_LNG, nullptr},
        {5, KIND_LNG, lng1029},     // the entry keeps 5 of 1029
        {1029, KIND_ANY, nullptr},  // full 32-bit compare: 1029 is not 5
        {5 + 0x10000, KIND_ANY, nullptr},
        {12, KIND_BSTR, bstr12},
        {12, KIND_STR, nullptr},  // asking for a string never takes a blob
        {12, KIND_ANY, bstr12},
        {11, KIND_ANY, nullptr},
        {971, KIND_DBL, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blk.Find(c.tag, c.kind), c.expected)
            << "tag " << c.tag << " kind " << static_cast<int>(c.kind);
    }
}

TEST(Find, OnlyABlobPresentIsNotFoundAsString) {
    FLENT_BLK blk(1, nullptr);
    auto* bstr = new FLENT_BSTR(971, &blk);
    blk.Append(bstr);
    EXPECT_EQ(blk.Find(971, KIND_STR), nullptr);
    EXPECT_EQ(blk.Find(971, KIND_BSTR), bstr);
}

TEST(Find, EmptyBlockFindsNothing) {
    FLENT_BLK blk(1, nullptr);
    // Tag 0 is a value an entry can hold, since 1024 is stored as 0, so a look-up for it is an
    // ordinary one and must fail here only because the block is empty.
    EXPECT_EQ(blk.Find(0, KIND_ANY), nullptr);
    EXPECT_EQ(blk.Find(1, KIND_BLK), nullptr);
}

// ---------------------------------------------------------------- names

TEST(SetBlockName, CutsToTenBitLength) {
    // The length is clamped, not masked. Masking to ten bits would turn 1024 into 0 and 2000 into
    // 976, while both must give 1023, the largest ten-bit value.
    const struct {
        size_t given, kept;
    } cases[] = {{1, 1}, {1022, 1022}, {1023, 1023}, {1024, 1023}, {2000, 1023}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        std::string text;
        // The letters run through the alphabet, so a copy that starts at the wrong place fails the
        // comparison below, which a text of one repeated letter would let pass.
        for (size_t i = 0; i < c.given; ++i)
            text += static_cast<char>('a' + i % 26);
        FLENT_BLK blk(1, nullptr);
        ASSERT_TRUE(blk.SetBlockName(text.c_str()));
        EXPECT_EQ(blk.BlockNameLength(), c.kept);
        EXPECT_EQ(blk.nameLength, c.kept);
        ASSERT_NE(blk.BlockName(), nullptr);
        EXPECT_EQ(std::memcmp(blk.BlockName(), text.data(), c.kept), 0);
        // The terminator sits right behind the kept bytes, so the buffer needs room for one byte
        // more than the length says.
        EXPECT_EQ(blk.BlockName()[c.kept], '\0');
    }
}

TEST(SetBlockName, EmptyOrNullClearsAnExistingName) {
    SeamGuard guard;
    for (const char* clearing : {static_cast<const char*>(nullptr), ""}) {
        FLENT_BLK blk(1, nullptr);
        ASSERT_TRUE(blk.SetBlockName("old name"));
        // Clearing counts as success, so a false result is left to mean that a name could not be
        // stored.
        EXPECT_TRUE(blk.SetBlockName(clearing));
        EXPECT_EQ(blk.BlockName(), nullptr);
        EXPECT_EQ(blk.BlockNameLength(), 0u);
    }
    // Each pass destroys its block, so a count of zero shows that clearing released the old name
    // and left nothing for the destructor to miss.
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
}

TEST(SetBlockName, ReplacesAndAcceptsItsOwnName) {
    SeamGuard guard;
    {
        // The inner scope ends the block's life before the counter is read; a name still held by a
        // live block would look like a leak.
        FLENT_BLK blk(1, nullptr);
        ASSERT_TRUE(blk.SetBlockName("first"));
        ASSERT_TRUE(blk.SetBlockName("second one"));
        EXPECT_STREQ(blk.BlockName(), "second one");
        EXPECT_EQ(blk.BlockNameLength(), 10u);
        // The block's own name passed back in: copied before the old one goes.
        ASSERT_TRUE(blk.SetBlockName(blk.BlockName()));
        EXPECT_STREQ(blk.BlockName(), "second one");
        // Skipping the 7 bytes of "second " leaves a pointer into the middle of the block's own
        // buffer. Releasing that buffer before the copy would read freed memory.
        ASSERT_TRUE(blk.SetBlockName(blk.BlockName() + 7));
        EXPECT_STREQ(blk.BlockName(), "one");
        EXPECT_EQ(blk.BlockNameLength(), 3u);
    }
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
}

TEST(SetBlockName, NoStorageLeavesTheBlockWithoutName) {
    SeamGuard guard;
    {
        FLENT_BLK blk(1, nullptr);
        ASSERT_TRUE(blk.SetBlockName("old"));
        // The failure is armed only once the old name is in place, so it strikes the storage for
        // the new one. The old name is gone as well afterwards: a caller who gets false must not
        // count on it.
        alloc_test::FailNth(1);
        EXPECT_FALSE(blk.SetBlockName("new"));
        EXPECT_EQ(blk.BlockName(), nullptr);
        EXPECT_EQ(blk.BlockNameLength(), 0u);
        EXPECT_EQ(blk.nameLength, 0);
    }
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
}

TEST(NonBlockEntries, AnswerNullZeroAndFalse) {
    FLENT_BLK_LST lst(1, nullptr);
    FLENT_INT i(1, nullptr);
    FLENT_LNG l(1, nullptr);
    FLENT_FLT f(1, nullptr);
    FLENT_DBL d(1, nullptr);
    FLENT_STR s(1, nullptr);
    FLENT_BSTR b(1, nullptr);
    // The element type is spelt out because the pointers have different classes and could not be
    // deduced to a common one.
    for (FLENT* e : std::initializer_list<FLENT*>{&lst, &i, &l, &f, &d, &s, &b}) {
        SCOPED_TRACE(static_cast<int>(e->kind));
        EXPECT_EQ(e->BlockName(), nullptr);
        EXPECT_EQ(e->BlockNameLength(), 0u);
        EXPECT_FALSE(e->SetBlockName("name"));
        EXPECT_EQ(e->BlockName(), nullptr);
        EXPECT_EQ(e->FirstChild(), nullptr);
    }
    // A block has no members, a list has no children.
    FLENT_BLK blk(1, nullptr);
    auto* child = new FLENT_INT(2, &blk);
    blk.Append(child);
    // Each container answers only its own question, so code that walks a tree has to ask for
    // children and for members to reach everything.
    EXPECT_EQ(blk.FirstChild(), child);
    EXPECT_EQ(blk.FirstMember(), nullptr);
    auto* member = new FLENT_BLK(1, &lst);
    lst.Append(member);
    EXPECT_EQ(lst.FirstMember(), member);
    EXPECT_EQ(lst.FirstChild(), nullptr);
}

// ---------------------------------------------------------------- destruction

template <class T>
T* Filled(FLENT* parent, uint32_t tag, uint32_t count) {
    auto* a = new T(tag, parent);
    a->count = count;
    // The size follows from the type of data, so one template serves elements of 2, 4 and 8 bytes;
    // sizeof does not evaluate its operand, so the null pointer is not followed. The buffer
    // belongs to the entry, whose destructor must release it.
    a->data = static_cast<decltype(a->data)>(AllocZeroed(count * sizeof(*a->data)));
    return a;
}

// The length leaves out the terminator while the buffer includes it: "text" has length 4 and takes
// 5 bytes. The storage comes from the same allocator as the entries, so the counters see it.
FLENT_STR* Text(FLENT* parent, uint32_t tag, const char* s, bool blob = false) {
    FLENT_STR* e = blob ? new FLENT_BSTR(tag, parent) : new FLENT_STR(tag, parent);
    e->length = static_cast<uint32_t>(std::strlen(s));
    e->data = static_cast<char*>(Alloc(e->length + 1));
    std::memcpy(e->data, s, e->length + 1);
    return e;
}

// root
//  +- INT[3], "text", named block A
//  |              +- LNG[2], list L (2 members: named block with DBL[4],
//  |              |                               block with nested block with BSTR)
//  |              +- FLT[1]
//  +- empty list, blob without storage, STR of length 0
TEST(EntryDestruction, ReleasesEveryEntryNameAndBufferOnce) {
    SeamGuard guard;
    auto* root = new FLENT_BLK(1, nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->SetBlockName("root"));
    root->Append(Filled<FLENT_INT>(root, 2, 3));
    root->Append(Text(root, 3, "text"));
    auto* a = new FLENT_BLK(4, root);
    ASSERT_TRUE(a->SetBlockName("A"));
    root->Append(a);
    a->Append(Filled<FLENT_LNG>(a, 5, 2));
    auto* list = new FLENT_BLK_LST(6, a);
    a->Append(list);
    auto* m1 = new FLENT_BLK(6, list);
    ASSERT_TRUE(m1->SetBlockName("member one"));
    m1->Append(Filled<FLENT_DBL>(m1, 7, 4));
    list->Append(m1);
    auto* m2 = new FLENT_BLK(6, list);
    auto* inner = new FLENT_BLK(8, m2);
    inner->Append(Text(inner, 9, "blob", true));
    m2->Append(inner);
    list->Append(m2);
    a->Append(Filled<FLENT_FLT>(a, 10, 1));
    root->Append(new FLENT_BLK_LST(11, root));
    auto* reserved = new FLENT_BSTR(12, root);
    // The entry has a length but a null data pointer, so its release must not take a nonzero
    // length as a sign that there is a buffer.
    reserved->length = 500;  // reserves bytes, holds none
    root->Append(reserved);
    root->Append(new FLENT_STR(13, root));

    // This snapshot proves that the tree went through the counted allocator. Without it, the zero
    // after the delete could also mean that nothing was ever counted.
    const alloc_test::Stats built = alloc_test::Get();
    EXPECT_GT(built.outstanding, 0u);
    EXPECT_EQ(built.failures, 0u);
    delete root;  // a double free or a missed buffer shows under ASan and here
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
}

TEST(EntryDestruction, RootInCallerStorageReleasesItsTree) {
    SeamGuard guard;
    {
        // The destructor must release the children and the name here but not the block itself,
        // which lies on the stack.
        FLENT_BLK root(1, nullptr);
        auto* child = new FLENT_BLK(2, &root);
        child->Append(Filled<FLENT_INT>(child, 3, 8));
        root.Append(child);
        ASSERT_TRUE(root.SetBlockName("root"));
        EXPECT_GT(alloc_test::Get().outstanding, 0u);
    }
    EXPECT_EQ(alloc_test::Get().outstanding, 0u);
}

}  // namespace
}  // namespace flent
