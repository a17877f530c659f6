// SPDX-License-Identifier: Apache-2.0
// Building and editing trees through the C interface when storage runs out:
// each allocation of a call is refused in turn, on a tree made by the
// building functions and on one read from a stream (whose entries live in
// the tree's own storage). A refused call answers FLENT_E_NO_MEMORY and
// leaves the tree and the seam as they were; a call that went through does
// what it does with all its storage; nothing is left once the tree is freed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "flent/flent_c.h"
#include "tests/stream_helpers.h"

namespace flent::test {
namespace {

// Variant 0, key 0x01020304: root 1 named "r" with number 3 and user byte 1,
// a 16-bit integer array (10), a long (11), a float (12), a double (13), the
// string "ab" (14), a blob reserving 3 bytes (15), an empty block (20) and a
// list of one member (41).
const char SMALL_BYTES[] =
    "\xDC\x54\xEF\x12"
    "\x01\x00\x00\x00\x02\x00\x00\x00\x04\x03\x02\x01"
    "\x04\x00\x00\x00\x05\x00\x00\x00\x06\x00\x00\x00"
    "\x01\x04"
    "\x01\x20r"
    "\x03\x24"
    "\x7F\x29"
    "\x0A\x44\xFF\xFF\x02\x00"
    "\x0B\xC0\x07\x00\x00\x00"
    "\x0C\x80\x04\x03\xC2\x3E"
    "\x0D\x14\x04\x00\x00\x00\x04\x03\x02\x01\x04\x03\x02\x41"
    "\x0E\x08\x02\x00"
    "ab"
    "\x0F\x18\x03\x00\x00\x00\x00"
    "\x14\x04\x02\x24\x00\x00"
    "\x29\x10\x05\x28\x00\x00"
    "\x00\x00";
// The length is passed because the stream is full of zero bytes: built from the pointer alone, the
// string would end after five bytes, at the first zero in the header words. One is taken off for
// the literal's own closing zero. In the literal, ab stands apart because a hex escape takes in
// every hex digit that follows it, so \x00ab would be read as one escape.
const std::string SMALL_STREAM(SMALL_BYTES, sizeof SMALL_BYTES - 1);

// Everything the walking functions show of an entry and what is below it.
void DumpEntry(const flent_entry* e, std::string& out) {
    // The longest text this format can give is 35 bytes: a parenthesis, a sign and ten digits for
    // the kind, ten digits each for tag and count, two spaces and the closing zero.
    char line[64];
    std::snprintf(line, sizeof line, "(%d %u %u", flent_entry_kind(e),
                  static_cast<unsigned>(flent_entry_tag(e)),
                  static_cast<unsigned>(flent_entry_count(e)));
    out += line;
    size_t size = 0;
    // Asks for the size first, without a buffer, then reads into a string of just that size. An
    // entry that does not answer FLENT_OK adds no data part, while an empty content still adds the
    // bare label, so the dump tells the two apart.
    if (flent_entry_data(e, nullptr, 0, &size) == FLENT_OK) {
        std::string data(size, '\0');
        EXPECT_EQ(flent_entry_data(e, data.data(), data.size(), nullptr), FLENT_OK);
        out += " data=" + data;
    }
    // The name query also picks out the entries that have a number and user bytes. A block without
    // a name still answers, with a size of 1 for the closing zero, and that zero goes into the
    // dump along with the name.
    if (flent_entry_name(e, nullptr, 0, &size) == FLENT_OK) {
        std::string name(size, '\0');
        EXPECT_EQ(flent_entry_name(e, name.data(), name.size(), nullptr), FLENT_OK);
        uint16_t number = 0;
        uint8_t user[8];
        EXPECT_EQ(flent_entry_number(e, &number), FLENT_OK);
        EXPECT_EQ(flent_entry_user_bytes(e, user), FLENT_OK);
        out += " name=" + name + " number=" + std::to_string(number) + " user=";
        out.append(reinterpret_cast<const char*>(user), sizeof user);
    }
    // Children are added depth first and in tree order, each inside its own parentheses, so a
    // change of order or nesting changes the text.
    for (const flent_entry* c = flent_entry_first_child(e); c != nullptr; c = flent_entry_next(c)) {
        EXPECT_EQ(flent_entry_parent(c), e);
        DumpEntry(c, out);
    }
    out += ")";
}

// Puts the header words, the variant and the entries into one string, so that a single comparison
// covers the tree. The words go in as raw bytes in the machine's order, which is enough because
// dumps are compared within one run. Addresses and diagnostics are left out; that lets a built
// tree equal a read one.
std::string Dump(const flent_tree* tree) {
    uint32_t words[6] = {};
    EXPECT_EQ(flent_tree_header(tree, words), FLENT_OK);
    std::string out(reinterpret_cast<const char*>(words), sizeof words);
    out += " variant=" + std::to_string(flent_tree_variant(tree));
    DumpEntry(flent_tree_root(tree), out);
    return out;
}

// These must stay equal to the header in SMALL_BYTES, where the third word appears low byte first
// as 04 03 02 01; BuiltAndReadTreesAgree compares the two.
const uint32_t WORDS[6] = {1, 2, 0x01020304u, 4, 5, 6};
// MakeBuilt takes the first two of these and the first one of each array below. The cases use all
// three, so giving entry 10 or 13 new content also changes its length.
const int16_t INTS[] = {-1, 2, 3};
const int32_t LONGS[] = {7, 8, 9};
const float FLOATS[] = {1.5f, 2.5f, 3.5f};
const double DOUBLES[] = {2.0, 3.0, 4.0};

// The small tree, made by the building functions.
flent_tree* MakeBuilt() {
    flent_tree* tree = nullptr;
    const flent_entry* block = nullptr;
    const flent_entry* list = nullptr;
    const flent_entry* member = nullptr;
    // Failures are only recorded here, since the ASSERT macros return without a value and cannot
    // be used in a function that returns a pointer.
    EXPECT_EQ(flent_tree_new(1, WORDS, 0, &tree), FLENT_OK);
    const flent_entry* root = flent_tree_root(tree);
    EXPECT_EQ(flent_block_set_name(tree, root, "r", 1), FLENT_OK);
    EXPECT_EQ(flent_block_set_number(tree, root, 3), FLENT_OK);
    EXPECT_EQ(flent_block_set_user_byte(tree, root, 1, 0x7F), FLENT_OK);
    // The appends follow the order of the stream, 10 to 15, then 20 and 41, because Dump lists
    // children in tree order and the built tree has to match the read one.
    EXPECT_EQ(flent_block_append_array(tree, root, 10, FLENT_KIND_INT, INTS, 2, nullptr), FLENT_OK);
    EXPECT_EQ(flent_block_append_array(tree, root, 11, FLENT_KIND_LNG, LONGS, 1, nullptr),
              FLENT_OK);
    EXPECT_EQ(flent_block_append_array(tree, root, 12, FLENT_KIND_FLT, FLOATS, 1, nullptr),
              FLENT_OK);
    EXPECT_EQ(flent_block_append_array(tree, root, 13, FLENT_KIND_DBL, DOUBLES, 1, nullptr),
              FLENT_OK);
    EXPECT_EQ(flent_block_append_string(tree, root, 14, "ab", 2, nullptr), FLENT_OK);
    EXPECT_EQ(flent_block_append_blob(tree, root, 15, nullptr, 3, nullptr), FLENT_OK);
    EXPECT_EQ(flent_block_append_block(tree, root, 20, &block), FLENT_OK);
    EXPECT_EQ(flent_block_set_number(tree, block, 2), FLENT_OK);
    EXPECT_EQ(flent_block_append_list(tree, root, 41, &list), FLENT_OK);
    EXPECT_EQ(flent_list_append_block(tree, list, &member), FLENT_OK);
    EXPECT_EQ(flent_block_set_user_byte(tree, member, 0, 5), FLENT_OK);
    return tree;
}

// The same tree read from its bytes.
flent_tree* MakeRead() {
    flent_tree* tree = nullptr;
    EXPECT_EQ(flent_tree_read_memory(SMALL_STREAM.data(), SMALL_STREAM.size(), &tree), FLENT_OK);
    return tree;
}

// The operations call this while the seam is armed, so an allocation made by the lookup would
// count against the call under test and upset the numbers in Cases.
const flent_entry* Child(const flent_tree* tree, uint32_t tag) {
    return flent_entry_find(flent_tree_root(tree), tag, FLENT_KIND_ANY);
}

// A setter's result, with the entry it changed handed out when it went through.
flent_status Done(flent_status status, const flent_entry* entry, const flent_entry** added) {
    // Gives the setters, which hand out no entry, the shape of an append. On failure the output is
    // left alone, so one check of the marker serves both sorts of call. The entry argument may be
    // evaluated before or after the call it accompanies, so it must be one that the call does not
    // destroy.
    if (status == FLENT_OK) *added = entry;
    return status;
}

using Op = std::function<flent_status(flent_tree*, const flent_entry**)>;

// An operation is run many times, each time on a new tree, so it has to find its entries from the
// tree it is given and keep nothing from an earlier run.
struct Case {
    const char* name;
    Op op;
};

// An address that belongs to no entry and is only compared, not followed. It tells an output that
// was left alone from one that was set to null.
const flent_entry* const UNSET = reinterpret_cast<const flent_entry*>(&SMALL_STREAM);

// Runs `op` on a fresh tree with the Nth allocation refused, for N = 1, 2,
// ... until the call refuses none, and checks each outcome as the file's
// comment says. Returns how many allocations were refused.
uint64_t RefuseEachAllocation(flent_tree* (*make)(), const Op& op) {
    // What the call makes of the tree when storage is there.
    flent_tree* tree = make();
    // This run refuses nothing and gives the two states to compare with: what a refused call must
    // leave behind and what a successful one must produce.
    const std::string before = Dump(tree);
    const flent_entry* added = UNSET;
    EXPECT_EQ(op(tree, &added), FLENT_OK);
    const std::string after = Dump(tree);
    EXPECT_NE(added, nullptr);
    flent_tree_free(tree);

    // An operation with two allocations is refused at n = 1 and n = 2, goes through at n = 3 and
    // yields 2. The upper bound turns a call that keeps on allocating into a failed test instead
    // of an endless loop.
    for (uint64_t n = 1; n < 100; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        SeamGuard guard;
        // Two levels are noted: this one before the tree exists, to be reached again once it is
        // freed, and one with the tree standing, to be reached again after a refused call.
        const uint64_t empty = alloc_test::Get().outstanding;
        tree = make();
        const uint64_t held = alloc_test::Get().outstanding;
        added = UNSET;
        // Armed only when the tree is complete, so that n counts the allocations of the operation
        // and not those of make().
        alloc_test::FailNth(n);
        const flent_status status = op(tree, &added);
        const bool refused = alloc_test::Get().failures != 0;
        // Nothing may be refused any more from here on, as the dumps and the freeing below have to
        // run undisturbed.
        alloc_test::FailNth(0);
        if (refused) {
            EXPECT_EQ(status, FLENT_E_NO_MEMORY);
            EXPECT_EQ(added, UNSET);
            EXPECT_EQ(Dump(tree), before);
            // Equality catches both directions: a first allocation that was kept after the second
            // was refused, and old content that was given up before its replacement was had.
            EXPECT_EQ(alloc_test::Get().outstanding, held);
        } else {
            EXPECT_EQ(status, FLENT_OK);
            EXPECT_EQ(Dump(tree), after);
        }
        flent_tree_free(tree);
        EXPECT_EQ(alloc_test::Get().outstanding, empty);
        // The round that refused nothing is one past the last allocation, hence n - 1.
        if (!refused) return n - 1;
    }
    ADD_FAILURE() << "a call still allocated after 100 allocations";
    return 0;
}

// The calls, with the number of allocations each makes.
const std::vector<std::pair<Case, uint64_t>>& Cases() {
    // Tag 60 is free in the small tree and has to stay so, because a tag already held is refused.
    // An append that carries content is expected to allocate twice, and one without content only
    // once. Giving an existing entry a new name or content is expected to take one allocation.
    static const std::vector<std::pair<Case, uint64_t>> cases = {
        {{"16-bit integers",
          [](flent_tree* t, const flent_entry** a) {
              return flent_block_append_array(t, flent_tree_root(t), 60, FLENT_KIND_INT, INTS, 3,
                                              a);
          }},
         2},
        {{"32-bit integers",
          [](flent_tree* t, const flent_entry** a) {
              return flent_block_append_array(t, flent_tree_root(t), 60, FLENT_KIND_LNG, LONGS, 3,
                                              a);
          }},
         2},
        {{"floats",
          [](flent_tree* t, const flent_entry** a) {
              return flent_block_append_array(t, flent_tree_root(t), 60, FLENT_KIND_FLT, FLOATS, 3,
                                              a);
          }},
         2},
        {{"doubles",
          [](flent_tree* t, const flent_entry** a) {
              // Goes into the nested empty block instead of the root, so an append to a first
              // child position is covered as well.
              return flent_block_append_array(t, Child(t, 20), 60, FLENT_KIND_DBL, DOUBLES, 3, a);
          }},
         2},
        {{"no elements",
          [](flent_tree* t, const flent_entry** a) {
              // A null pointer is accepted here because the count is 0; what remains is the single
              // allocation of an entry without content.
              return flent_block_append_array(t, flent_tree_root(t), 60, FLENT_KIND_INT, nullptr, 0,
                                              a);
          }},
         1},
        {{"a string",
          [](flent_tree* t, const flent_entry** a) {
              return flent_block_append_string(t, flent_tree_root(t), 60, "abc", 3, a);
          }},
         2},
        {{"a blob",
          [](flent_tree* t, const flent_entry** a) {
              // The container is the member of list 41, which shows that a list member takes
              // entries just as a named child block does.
              return flent_block_append_blob(t, flent_entry_first_child(Child(t, 41)), 60, "\x01",
                                             1, a);
          }},
         2},
        {{"a blob reserving room",
          [](flent_tree* t, const flent_entry** a) {
              // The 100 bytes are only a length at this point, which is why one allocation is
              // expected and not two.
              return flent_block_append_blob(t, flent_tree_root(t), 60, nullptr, 100, a);
          }},
         1},
        {{"a block",
          [](flent_tree* t, const flent_entry** a) {
              return flent_block_append_block(t, Child(t, 20), 60, a);
          }},
         1},
        {{"a list",
          [](flent_tree* t, const flent_entry** a) {
              return flent_block_append_list(t, flent_tree_root(t), 60, a);
          }},
         1},
        {{"a member",
          [](flent_tree* t, const flent_entry** a) {
              return flent_list_append_block(t, Child(t, 41), a);
          }},
         1},
        {{"a name in place of another",
          [](flent_tree* t, const flent_entry** a) {
              // The root is already called "r", so a refusal must leave that name in place: the
              // old one may not be dropped before the new one is stored.
              return Done(flent_block_set_name(t, flent_tree_root(t), "renamed", 7),
                          flent_tree_root(t), a);
          }},
         1},
        {{"a name for a block without one",
          [](flent_tree* t, const flent_entry** a) {
              return Done(flent_block_set_name(t, Child(t, 20), "named", 5), Child(t, 20), a);
          }},
         1},
        {{"new integers",
          [](flent_tree* t, const flent_entry** a) {
              return Done(flent_entry_set_data(t, Child(t, 10), INTS, 3), Child(t, 10), a);
          }},
         1},
        {{"new doubles",
          [](flent_tree* t, const flent_entry** a) {
              return Done(flent_entry_set_data(t, Child(t, 13), DOUBLES, 3), Child(t, 13), a);
          }},
         1},
        {{"a new string",
          [](flent_tree* t, const flent_entry** a) {
              return Done(flent_entry_set_data(t, Child(t, 14), "longer", 6), Child(t, 14), a);
          }},
         1},
        {{"bytes for a reserving blob",
          [](flent_tree* t, const flent_entry** a) {
              // The length stays 3, yet an allocation is expected, since a reserving blob has no
              // stored bytes that could be overwritten.
              return Done(flent_entry_set_data(t, Child(t, 15), "xyz", 3), Child(t, 15), a);
          }},
         1},
    };
    return cases;
}

TEST(CInterfaceBuildNoMemory, BuiltAndReadTreesAgree) {
    // The sum is 4 for the magic, 24 for the header words, 9 for the root's start, name, number
    // and user byte, 45 for entries 10 to 15, 12 for the block and the list, and 2 for the end.
    EXPECT_EQ(SMALL_STREAM.size(), 96u);
    flent_tree* built = MakeBuilt();
    flent_tree* read = MakeRead();
    EXPECT_EQ(flent_tree_diag_count(read), 0u);
    EXPECT_EQ(Dump(built), Dump(read));
    flent_tree_free(read);
    flent_tree_free(built);
}

TEST(CInterfaceBuildNoMemory, EveryCallOnBuiltAndReadTrees) {
    for (const auto& [c, allocations] : Cases()) {
        // One expected number serves both trees: content that lives in a read tree's own storage
        // must not change how often a call allocates.
        for (const bool read : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (read ? ", read tree" : ", built tree"));
            EXPECT_EQ(RefuseEachAllocation(read ? MakeRead : MakeBuilt, c.op), allocations);
        }
    }
}

// Calls that take no storage go through whatever the seam says.
TEST(CInterfaceBuildNoMemory, CallsWithoutStorage) {
    // The shared helper is used with an expected 0: the call must already go through in the round
    // where the first allocation would be refused.
    const std::vector<Case> cases = {
        {"a number",
         [](flent_tree* t, const flent_entry** a) {
             return Done(flent_block_set_number(t, flent_tree_root(t), 1023), flent_tree_root(t),
                         a);
         }},
        {"a user byte",
         [](flent_tree* t, const flent_entry** a) {
             return Done(flent_block_set_user_byte(t, flent_tree_root(t), 7, 1), flent_tree_root(t),
                         a);
         }},
        {"no name",
         [](flent_tree* t, const flent_entry** a) {
             return Done(flent_block_set_name(t, flent_tree_root(t), nullptr, 0),
                         flent_tree_root(t), a);
         }},
        {"no content",
         [](flent_tree* t, const flent_entry** a) {
             return Done(flent_entry_set_data(t, Child(t, 10), nullptr, 0), Child(t, 10), a);
         }},
        {"removing",
         [](flent_tree* t, const flent_entry** a) {
             // The root is handed out in place of the list, as the removed entry may no longer be
             // used.
             return Done(flent_entry_remove(t, Child(t, 41)), flent_tree_root(t), a);
         }},
        {"new header words",
         [](flent_tree* t, const flent_entry** a) {
             const uint32_t words[6] = {9, 9, 9, 9, 9, 9};
             return Done(flent_tree_set_header(t, words), flent_tree_root(t), a);
         }},
    };
    for (const Case& c : cases) {
        for (const bool read : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (read ? ", read tree" : ", built tree"));
            EXPECT_EQ(RefuseEachAllocation(read ? MakeRead : MakeBuilt, c.op), 0u);
        }
    }
}

TEST(CInterfaceBuildNoMemory, WritingIntoMemory) {
    flent_tree* tree = MakeRead();
    std::string bytes(SMALL_STREAM.size(), '\0');
    uint64_t n = 1;
    // A refused round goes on to the next n, and the first round without a refusal checks the
    // bytes and ends the loop.
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        SeamGuard guard;
        const uint64_t held = alloc_test::Get().outstanding;
        size_t needed = 0;
        alloc_test::FailNth(n);
        const flent_status status =
            flent_tree_write_memory(tree, 0, bytes.data(), bytes.size(), &needed);
        const bool refused = alloc_test::Get().failures != 0;
        alloc_test::FailNth(0);
        // Holds for both outcomes, since a write may not leave storage behind even when it
        // succeeds.
        EXPECT_EQ(alloc_test::Get().outstanding, held);
        if (refused) {
            EXPECT_EQ(status, FLENT_E_NO_MEMORY);
            continue;
        }
        EXPECT_EQ(status, FLENT_OK);
        EXPECT_EQ(needed, SMALL_STREAM.size());
        EXPECT_EQ(bytes, SMALL_STREAM);
        break;
    }
    EXPECT_EQ(n, 1u);  // a write without diagnostics takes no storage
    flent_tree_free(tree);
}

TEST(CInterfaceBuildNoMemory, NewTree) {
    uint64_t n = 1;
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        SeamGuard guard;
        const uint64_t empty = alloc_test::Get().outstanding;
        // Starts as a non-null address that is never followed, so the check for null below shows
        // that a refused call clears the output itself.
        flent_tree* tree = reinterpret_cast<flent_tree*>(&n);
        alloc_test::FailNth(n);
        const flent_status status = flent_tree_new(5, WORDS, 1, &tree);
        const bool refused = alloc_test::Get().failures != 0;
        alloc_test::FailNth(0);
        if (refused) {
            EXPECT_EQ(status, FLENT_E_NO_MEMORY);
            EXPECT_EQ(tree, nullptr);
            EXPECT_EQ(alloc_test::Get().outstanding, empty);
            continue;
        }
        // The checks below follow the pointer, so the test stops here if there is no tree.
        ASSERT_EQ(status, FLENT_OK);
        EXPECT_EQ(flent_entry_tag(flent_tree_root(tree)), 5u);
        EXPECT_EQ(flent_tree_variant(tree), 1);
        flent_tree_free(tree);
        EXPECT_EQ(alloc_test::Get().outstanding, empty);
        break;
    }
    EXPECT_EQ(n, 3u);  // the tree and its root were each refused once
}

// The length rules are decided before any storage is asked for: a count at
// the limit gets as far as the allocation (refused here), one past it is
// refused as an argument, and the elements are never read.
TEST(CInterfaceBuildNoMemory, LimitsAreCheckedFirst) {
    struct Limit {
        int kind;  // FLENT_KIND_*; STR and BSTR use the string and blob appends
        uint32_t tag;
        // The largest accepted count, in elements or in bytes for strings and blobs. A double
        // takes four 16-bit units in the count word, so 0xFFFFFF doubles make 0x3FFFFFC units and
        // one more makes 0x4000000, past the limit of the other arrays; under tag 288 doubles may
        // go up to 0x3FFFFFF.
        size_t most;
    };
    const Limit limits[] = {
        {FLENT_KIND_INT, 60, 0x3FFFFFF},  {FLENT_KIND_LNG, 60, 0x3FFFFFF},
        {FLENT_KIND_FLT, 60, 0x3FFFFFF},  {FLENT_KIND_DBL, 60, 0xFFFFFF},
        {FLENT_KIND_DBL, 288, 0x3FFFFFF}, {FLENT_KIND_STR, 60, 0xFFFFFFF},
        {FLENT_KIND_BSTR, 60, 0xFFFFFFF},
    };
    // A single byte stands behind counts of many millions, so a call that touched the elements
    // before deciding would read far outside it.
    const char one = 0;
    for (const Limit& l : limits) {
        SCOPED_TRACE("kind " + std::to_string(l.kind) + " tag " + std::to_string(l.tag));
        flent_tree* tree = MakeBuilt();
        const std::string before = Dump(tree);
        const flent_entry* root = flent_tree_root(tree);
        const flent_entry* ints = Child(tree, 10);
        for (const size_t count : {l.most, l.most + 1}) {
            // Running out of storage is the sign that a count passed the length rules, as the
            // allocation comes after them. For 16-bit integers 0x3FFFFFF gives FLENT_E_NO_MEMORY
            // and 0x4000000 gives FLENT_E_ARGUMENT.
            const flent_status want = count == l.most ? FLENT_E_NO_MEMORY : FLENT_E_ARGUMENT;
            SeamGuard guard;
            // Refusing a single allocation would not do: in the integer round an append and a
            // content change both have to be turned down.
            alloc_test::FailFrom(1);
            flent_status got;
            if (l.kind == FLENT_KIND_STR) {
                got = flent_block_append_string(tree, root, l.tag, &one, count, nullptr);
            } else if (l.kind == FLENT_KIND_BSTR) {
                got = flent_block_append_blob(tree, root, l.tag, &one, count, nullptr);
            } else {
                got = flent_block_append_array(tree, root, l.tag, l.kind, &one, count, nullptr);
            }
            EXPECT_EQ(got, want) << count;
            // New content for an existing entry obeys the same limit as an append, shown on entry
            // 10.
            if (l.kind == FLENT_KIND_INT) {
                EXPECT_EQ(flent_entry_set_data(tree, ints, &one, count), want) << count;
            }
            alloc_test::Reset();
        }
        // One comparison after both counts is enough, because no call in the loop may change the
        // tree.
        EXPECT_EQ(Dump(tree), before);
        flent_tree_free(tree);
    }
}

}  // namespace
}  // namespace flent::test
