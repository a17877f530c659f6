/* SPDX-License-Identifier: Apache-2.0 */
/* Building and editing trees through the C interface, from C99 as a host
 * does: a tree with every kind of entry written in all three variants and
 * read back field by field, a small tree against bytes written here by hand,
 * edits of a read tree, and the refusals. Files are made in the current
 * directory. Exits 0 when every check held and prints each failed check
 * otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <flent/flent_c.h>

/* Failed checks are counted and the run goes on, so one run reports them all; main turns the count
   into the exit status. */
static int failures = 0;

/* The condition is evaluated exactly once and in every build, unlike with assert, which matters
   because the calls under test are written inside it. The do-while form makes the macro one
   statement, so it can be the whole body of a loop, as in TestLimits. */
#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

/* Like CHECK, naming the case of a table. */
#define CHECK_CASE(cond, name)                                                            \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            fprintf(stderr, "%s:%d: failed (%s): %s\n", __FILE__, __LINE__, name, #cond); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

/* Reads at most size bytes and returns how many there were, or -1 when the file cannot be opened.
   A longer file is cut off without notice, so callers pass a buffer larger than what they expect:
   112 bytes for a stream of 96 makes any surplus show in the count. Binary mode keeps the bytes
   from being translated on some platforms. */
static long ReadFile(const char* path, unsigned char* buf, size_t size) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return -1;
    const size_t got = fread(buf, 1, size, f);
    fclose(f);
    return (long)got;
}

/* The content of an entry in a new buffer the caller frees; NULL for blocks
 * and lists (and for an empty content, with *size 0). */
static unsigned char* DataOf(const flent_entry* e, size_t* size) {
    *size = 0;
    /* The first call only asks for the size. An empty content returns here too, so malloc is not
       asked for zero bytes, whose result may or may not be NULL. */
    if (flent_entry_data(e, NULL, 0, size) != FLENT_OK || *size == 0) return NULL;
    unsigned char* buf = (unsigned char*)malloc(*size);
    if (buf == NULL || flent_entry_data(e, buf, *size, NULL) != FLENT_OK) {
        /* Reached with buf NULL as well, which free accepts. The size goes back to 0 so that a
           caller does not compare bytes it did not get. */
        free(buf);
        *size = 0;
        return NULL;
    }
    return buf;
}

/* A block's name in a new buffer the caller frees (NULL when none can be had). */
static char* NameOf(const flent_entry* b) {
    size_t size = 0;
    /* The size counts the closing zero, so a block without a name asks for 1 byte and gets back an
       empty string rather than NULL. */
    if (flent_entry_name(b, NULL, 0, &size) != FLENT_OK) return NULL;
    char* name = (char*)malloc(size);
    if (name != NULL && flent_entry_name(b, name, size, NULL) != FLENT_OK) {
        free(name);
        return NULL;
    }
    return name;
}

/* Two blocks alike in name, number and user bytes. */
static int SameBlockFields(const flent_entry* a, const flent_entry* b) {
    char* na = NameOf(a);
    char* nb = NameOf(b);
    /* A name that could not be had counts as a difference, even when both are missing, so a
       failing call cannot pass for equality. */
    const int sameName = na != NULL && nb != NULL && strcmp(na, nb) == 0;
    free(na);
    free(nb);
    uint16_t ma = 0, mb = 0;
    uint8_t ua[8], ub[8];
    /* The order of the terms matters: each number and each set of user bytes is compared only
       after the call that fills it has succeeded. The names are already freed at this point, so
       leaving early loses nothing. */
    return sameName && flent_entry_number(a, &ma) == FLENT_OK &&
           flent_entry_number(b, &mb) == FLENT_OK && ma == mb &&
           flent_entry_user_bytes(a, ua) == FLENT_OK && flent_entry_user_bytes(b, ub) == FLENT_OK &&
           memcmp(ua, ub, sizeof ua) == 0;
}

/* Two entries alike in every field the walking functions show, with
 * everything below them. */
static int SameEntry(const flent_entry* a, const flent_entry* b) {
    /* Tag, kind and count come first; once the kinds are equal, the later steps can ask both sides
       the same questions. The count covers elements, bytes, children or members, depending on the
       kind. */
    if (flent_entry_tag(a) != flent_entry_tag(b) || flent_entry_kind(a) != flent_entry_kind(b) ||
        flent_entry_count(a) != flent_entry_count(b))
        return 0;
    size_t na = 0, nb = 0;
    unsigned char* da = DataOf(a, &na);
    unsigned char* db = DataOf(b, &nb);
    /* With a size of 0 both pointers are NULL, and memcmp may not be given NULL even for zero
       bytes. Floats and doubles are compared as bytes, so a change of a single bit counts. */
    const int sameData = na == nb && (na == 0 || memcmp(da, db, na) == 0);
    free(da);
    free(db);
    if (!sameData) return 0;
    /* Runs for blocks only; list members are blocks too and get here through the recursion. */
    if (flent_entry_kind(a) == FLENT_KIND_BLK && !SameBlockFields(a, b)) return 0;
    const flent_entry* ca = flent_entry_first_child(a);
    const flent_entry* cb = flent_entry_first_child(b);
    /* Both child lists are walked in step, so the order counts as well as the content. Each
       child's parent link must lead back to the entry it was reached from. */
    for (; ca != NULL && cb != NULL; ca = flent_entry_next(ca), cb = flent_entry_next(cb)) {
        if (flent_entry_parent(ca) != a || flent_entry_parent(cb) != b) return 0;
        if (!SameEntry(ca, cb)) return 0;
    }
    /* One side may have run out while the other still has children; only both ending together is a
       match. */
    return ca == NULL && cb == NULL;
}

/* ------------------------------------------------------------ every kind */

static const uint32_t FULL_WORDS[6] = {7, 8, 0x5A5AA5A5u, 9, 10, 11};

/* Includes both ends of the 16-bit range and a negative value, so a lost sign or a wrong width
   shows. */
static const int16_t INTS[] = {-1, 300, 32767, -32768};
/* The lowest 32-bit value is written as a subtraction because the literal 0x80000000 has an
   unsigned type. */
static const int32_t LONGS[] = {1, -2, 0x7FFFFFFF, -0x7FFFFFFF - 1};
/* 3e7 is one a short-form reader would replace: the writer takes another form. */
static const float FLOATS[] = {1.5f, -0.25f, 3.0e7f};
/* The second value lies far outside the range of a float, so it would not survive a detour through
   one. */
static const double DOUBLES[] = {3.25, -1e300};
/* Holds a zero byte in the middle: strlen would see 2 characters where the entry has 4, so lengths
   have to come from the count. */
static const char TEXT[] = {'h', 'i', 0, 'x'};
static const unsigned char BLOB[] = {1, 2, 3};
/* What blob 17 must read as; it is appended with a length of 5 and no bytes. */
static const unsigned char ZEROS[5] = {0, 0, 0, 0, 0};
static const int16_t INNER_INTS[] = {5};
static const int32_t MEMBER_LONGS[] = {42};
/* Long enough for the 32-bit count word, the 16-bit count and the 32-bit
 * string length in every variant. */
#define BIG_INTS 70000
/* Above 255, so the count needs more than 8 bits, while the 70000 of the other two is above 65535
   and needs more than 16. */
#define MANY_FLOATS 300
#define BIG_TEXT 70000
/* These three arrays are filled in main before the first test. FULL_CHILDREN stores only their
   addresses and sizes, so it can be constant and still see the values. */
static int16_t bigInts[BIG_INTS];
static float manyFloats[MANY_FLOATS];
static char bigText[BIG_TEXT];

/* The root's children of the full tree in order; blocks and lists have no
 * data here and are looked at on their own. */
static const struct {
    /* The rows follow the order of the appends in BuildFull, not the order of the tags: 30 to 32
       come after 41. An entry added in one place has to be added in the other, at the same
       position. */
    uint32_t tag;
    int kind;
    /* Elements for arrays, bytes for strings and blobs, children or members for blocks and lists;
       the size in memory is held apart, so four 16-bit integers have a count of 4 and 8 bytes. */
    uint32_t count;
    const void* data;
    size_t bytes;
} FULL_CHILDREN[] = {
    {10, FLENT_KIND_INT, 4, INTS, sizeof INTS},
    {11, FLENT_KIND_LNG, 4, LONGS, sizeof LONGS},
    {13, FLENT_KIND_FLT, 3, FLOATS, sizeof FLOATS},
    {14, FLENT_KIND_DBL, 2, DOUBLES, sizeof DOUBLES},
    {15, FLENT_KIND_STR, 4, TEXT, sizeof TEXT},
    {16, FLENT_KIND_BSTR, 3, BLOB, sizeof BLOB},
    {17, FLENT_KIND_BSTR, 5, ZEROS, sizeof ZEROS},
    {18, FLENT_KIND_STR, 0, NULL, 0},
    {20, FLENT_KIND_BLK, 2, NULL, 0},
    {41, FLENT_KIND_BLK_LST, 2, NULL, 0},
    {30, FLENT_KIND_INT, BIG_INTS, bigInts, sizeof bigInts},
    {31, FLENT_KIND_FLT, MANY_FLOATS, manyFloats, sizeof manyFloats},
    {32, FLENT_KIND_STR, BIG_TEXT, bigText, sizeof bigText},
};

/* Builds the tree that CheckFull describes field by field; the two have to be changed together.
   The caller frees it. */
static flent_tree* BuildFull(uint16_t variant) {
    flent_tree* tree = NULL;
    CHECK(flent_tree_new(1, FULL_WORDS, variant, &tree) == FLENT_OK);
    const flent_entry* root = flent_tree_root(tree);
    const flent_entry* e = NULL;
    CHECK(flent_block_set_name(tree, root, "full", 4) == FLENT_OK);
    CHECK(flent_block_set_number(tree, root, 1023) == FLENT_OK);
    /* The first and the last slot are set, both to values with the top bit on, so mixed-up slots
       or a lost bit show in ROOT_USER. */
    CHECK(flent_block_set_user_byte(tree, root, 0, 0x80) == FLENT_OK);
    CHECK(flent_block_set_user_byte(tree, root, 7, 0xFF) == FLENT_OK);
    /* The output is taken here to check that the new entry can be used at once; the calls after it
       pass NULL, which the appends allow. */
    CHECK(flent_block_append_array(tree, root, 10, FLENT_KIND_INT, INTS, 4, &e) == FLENT_OK);
    CHECK(flent_entry_parent(e) == root && flent_entry_tag(e) == 10);
    CHECK(flent_block_append_array(tree, root, 11, FLENT_KIND_LNG, LONGS, 4, NULL) == FLENT_OK);
    CHECK(flent_block_append_array(tree, root, 13, FLENT_KIND_FLT, FLOATS, 3, NULL) == FLENT_OK);
    CHECK(flent_block_append_array(tree, root, 14, FLENT_KIND_DBL, DOUBLES, 2, NULL) == FLENT_OK);
    /* The length is the size of the array, 4, so the zero byte inside counts as content. */
    CHECK(flent_block_append_string(tree, root, 15, TEXT, sizeof TEXT, NULL) == FLENT_OK);
    CHECK(flent_block_append_blob(tree, root, 16, BLOB, sizeof BLOB, NULL) == FLENT_OK);
    CHECK(flent_block_append_blob(tree, root, 17, NULL, 5, NULL) == FLENT_OK);
    /* An empty string, unlike an empty array, is expected to come back from a file, as row 18 of
       FULL_CHILDREN states. */
    CHECK(flent_block_append_string(tree, root, 18, NULL, 0, NULL) == FLENT_OK);

    const flent_entry* inner = NULL;
    const flent_entry* deep = NULL;
    CHECK(flent_block_append_block(tree, root, 20, &inner) == FLENT_OK);
    CHECK(flent_block_set_name(tree, inner, "inner", 5) == FLENT_OK);
    CHECK(flent_block_set_number(tree, inner, 7) == FLENT_OK);
    CHECK(flent_block_set_user_byte(tree, inner, 3, 1) == FLENT_OK);
    CHECK(flent_block_append_array(tree, inner, 1, FLENT_KIND_INT, INNER_INTS, 1, NULL) ==
          FLENT_OK);
    /* Gives a third level of blocks, without name, number or user bytes, so the default values are
       checked as well. */
    CHECK(flent_block_append_block(tree, inner, 2, &deep) == FLENT_OK);
    CHECK(flent_block_append_string(tree, deep, 3, "deep", 4, NULL) == FLENT_OK);

    const flent_entry* list = NULL;
    const flent_entry* member = NULL;
    CHECK(flent_block_append_list(tree, root, 41, &list) == FLENT_OK);
    CHECK(flent_list_append_block(tree, list, &member) == FLENT_OK);
    /* A member carries the tag of its list, and its parent is the list and not the block around
       it. */
    CHECK(flent_entry_tag(member) == 41 && flent_entry_parent(member) == list);
    CHECK(flent_block_set_number(tree, member, 1) == FLENT_OK);
    CHECK(flent_block_append_array(tree, member, 5, FLENT_KIND_LNG, MEMBER_LONGS, 1, NULL) ==
          FLENT_OK);
    /* The variable is used again for the second member; the first one stays in the list, which
       owns it. */
    CHECK(flent_list_append_block(tree, list, &member) == FLENT_OK);
    CHECK(flent_block_set_name(tree, member, "m2", 2) == FLENT_OK);

    /* The large entries are appended last, after the block and the list, so the reader has to get
       back to the root correctly before it meets them. */
    CHECK(flent_block_append_array(tree, root, 30, FLENT_KIND_INT, bigInts, BIG_INTS, NULL) ==
          FLENT_OK);
    CHECK(flent_block_append_array(tree, root, 31, FLENT_KIND_FLT, manyFloats, MANY_FLOATS, NULL) ==
          FLENT_OK);
    CHECK(flent_block_append_string(tree, root, 32, bigText, BIG_TEXT, NULL) == FLENT_OK);
    return tree;
}

static void CheckBlock(const flent_entry* b, const char* name, uint16_t number,
                       const uint8_t user[8]) {
    char text[16];
    size_t needed = 0;
    /* Starts above 1023, the highest number a block can have, so a call that answers FLENT_OK
       without writing the number fails the check. */
    uint16_t n = 0xFFFF;
    uint8_t u[8];
    CHECK(flent_entry_name(b, text, sizeof text, &needed) == FLENT_OK);
    /* The size reported includes the closing zero: 5 for "full" and 1 for an unnamed block. All
       names passed in fit the 16 bytes of the buffer. */
    CHECK(needed == strlen(name) + 1 && strcmp(text, name) == 0);
    CHECK(flent_entry_number(b, &n) == FLENT_OK && n == number);
    CHECK(flent_entry_user_bytes(b, u) == FLENT_OK && memcmp(u, user, 8) == 0);
}

/* Every field of the full tree, through the walking functions. */
static void CheckFull(const flent_tree* tree) {
    /* The expected user bytes mirror the slots set in BuildFull: 0 and 7 on the root, 3 on the
       inner block, none on the rest. */
    static const uint8_t ROOT_USER[8] = {0x80, 0, 0, 0, 0, 0, 0, 0xFF};
    static const uint8_t INNER_USER[8] = {0, 0, 0, 1, 0, 0, 0, 0};
    static const uint8_t NO_USER[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t words[6];
    CHECK(flent_tree_header(tree, words) == FLENT_OK);
    CHECK(memcmp(words, FULL_WORDS, sizeof words) == 0);
    const flent_entry* root = flent_tree_root(tree);
    CHECK(flent_entry_kind(root) == FLENT_KIND_BLK && flent_entry_tag(root) == 1);
    CHECK(flent_entry_parent(root) == NULL);
    CheckBlock(root, "full", 1023, ROOT_USER);

    const size_t n = sizeof FULL_CHILDREN / sizeof FULL_CHILDREN[0];
    CHECK(flent_entry_count(root) == n);
    const flent_entry* c = flent_entry_first_child(root);
    /* Stops at the shorter of tree and table. The count before the loop and the NULL check after
       it make sure that neither side had anything left over. */
    for (size_t i = 0; i < n && c != NULL; ++i, c = flent_entry_next(c)) {
        CHECK(flent_entry_tag(c) == FULL_CHILDREN[i].tag);
        CHECK(flent_entry_kind(c) == FULL_CHILDREN[i].kind);
        CHECK(flent_entry_count(c) == FULL_CHILDREN[i].count);
        CHECK(flent_entry_parent(c) == root);
        /* Blocks and lists carry no bytes to compare; their contents are looked at after the loop. */
        if (FULL_CHILDREN[i].kind == FLENT_KIND_BLK || FULL_CHILDREN[i].kind == FLENT_KIND_BLK_LST)
            continue;
        size_t size = 0;
        unsigned char* data = DataOf(c, &size);
        CHECK(size == FULL_CHILDREN[i].bytes);
        /* The first term lets the empty string of tag 18 pass, for which DataOf returns NULL. */
        CHECK(size == 0 || (data != NULL && memcmp(data, FULL_CHILDREN[i].data, size) == 0));
        free(data);
    }
    CHECK(c == NULL);

    const flent_entry* inner = flent_entry_find(root, 20, FLENT_KIND_BLK);
    CheckBlock(inner, "inner", 7, INNER_USER);
    const flent_entry* ints = flent_entry_first_child(inner);
    int16_t i16 = 0;
    CHECK(flent_entry_tag(ints) == 1 && flent_entry_kind(ints) == FLENT_KIND_INT);
    /* The buffer is exactly one element long, which also checks that a 16-bit integer takes no
       more than 2 bytes. */
    CHECK(flent_entry_data(ints, &i16, sizeof i16, NULL) == FLENT_OK && i16 == 5);
    const flent_entry* deep = flent_entry_next(ints);
    CHECK(flent_entry_tag(deep) == 2 && flent_entry_kind(deep) == FLENT_KIND_BLK);
    CHECK(flent_entry_count(deep) == 1 && flent_entry_next(deep) == NULL);
    /* Nothing was set on this block, so it must show an empty name, the number 0 and zeros. */
    CheckBlock(deep, "", 0, NO_USER);
    char text[8];
    size_t needed = 0;
    const flent_entry* s = flent_entry_find(deep, 3, FLENT_KIND_STR);
    CHECK(flent_entry_data(s, text, sizeof text, &needed) == FLENT_OK);
    /* Strings are handed out without a closing zero, so the size is 4 and not 5, and the text is
       compared by length. */
    CHECK(needed == 4 && memcmp(text, "deep", 4) == 0);

    const flent_entry* list = flent_entry_find(root, 41, FLENT_KIND_BLK_LST);
    const flent_entry* m = flent_entry_first_child(list);
    CHECK(flent_entry_tag(m) == 41 && flent_entry_parent(m) == list);
    /* The first member has a number and no name, the second a name and no number, so values
       carried over from one to the next would show. */
    CheckBlock(m, "", 1, NO_USER);
    int32_t i32 = 0;
    CHECK(flent_entry_count(m) == 1);
    CHECK(flent_entry_data(flent_entry_find(m, 5, FLENT_KIND_LNG), &i32, sizeof i32, NULL) ==
              FLENT_OK &&
          i32 == 42);
    m = flent_entry_next(m);
    CHECK(flent_entry_tag(m) == 41 && flent_entry_count(m) == 0);
    CheckBlock(m, "m2", 0, NO_USER);
    /* The second member must be the last, which fixes the length of the list by walking it, apart
       from its count. */
    CHECK(flent_entry_next(m) == NULL);
}

static void TestEveryKind(void) {
    /* Indexed by the variant written. Each round overwrites the files of the one before and reads
       them back before the next starts. */
    static const char* const files[] = {"built-0.flent", "built-1.flent", "built-2.flent"};
    /* Each of the three variants a tree can be made with is written in each of the three, which
       gives nine round trips. */
    for (uint16_t made = 0; made <= 2; ++made) {
        flent_tree* tree = BuildFull(made);
        CHECK(flent_tree_variant(tree) == made);
        CHECK(flent_tree_failed(tree) == 0 && flent_tree_diag_count(tree) == 0);
        CheckFull(tree);
        /* Whatever it was made with, it writes in every variant. */
        for (uint16_t variant = 0; variant <= 2; ++variant) {
            /* The size is asked for before anything is written and then serves as the expected
               length of both the file and the memory copy. */
            uint64_t size = 0;
            CHECK(flent_tree_encoded_size(tree, variant, &size) == FLENT_OK);
            CHECK(flent_tree_write_file(tree, files[variant], variant) == FLENT_OK);
            CHECK(flent_tree_diag_count(tree) == 0);
            /* Into memory it writes the same bytes as into the file. */
            unsigned char* file = (unsigned char*)malloc((size_t)size + 1);
            unsigned char* memory = (unsigned char*)malloc((size_t)size);
            size_t needed = 0;
            CHECK(file != NULL && memory != NULL);
            if (file != NULL && memory != NULL) {
                CHECK(ReadFile(files[variant], file, (size_t)size + 1) == (long)size);
                CHECK(flent_tree_write_memory(tree, variant, memory, (size_t)size, &needed) ==
                      FLENT_OK);
                /* An exactly fitting buffer has to be enough, as no room is left over here. */
                CHECK(needed == size && memcmp(file, memory, (size_t)size) == 0);
            }
            free(file);
            free(memory);
            flent_tree* back = NULL;
            CHECK(flent_tree_read_file(files[variant], &back) == FLENT_OK);
            CHECK(flent_tree_variant(back) == variant);
            CHECK(flent_tree_failed(back) == 0 && flent_tree_diag_count(back) == 0);
            /* The read tree is checked twice: against the fixed table, and against the tree it
               came from. The second alone would miss an error that both trees share. */
            CheckFull(back);
            CHECK(SameEntry(flent_tree_root(tree), flent_tree_root(back)));
            flent_tree_free(back);
        }
        flent_tree_free(tree);
    }
}

/* ------------------------------------------------------------ by hand */

/* Variant 0, header words 1, 2, 0x01020304 (the array key), 4, 5, 6:
 * root block 1 named "r", number 3, user byte 1 = 0x7F, holding
 *   10 two 16-bit integers -1, 2     (short form: wire type 2, count 1)
 *   11 one 32-bit integer 7          (wire type 6)
 *   12 one float 1.5                 (wire type 4, bits XOR the key)
 *   13 one double 2.0                (sub-code 5, count word 4 = 16-bit units)
 *   14 string "ab"                   (sub-code 2)
 *   15 blob reserving 3 bytes        (sub-code 6, the room reads as zeros)
 *   20 empty block numbered 2
 *   41 list of one member with user byte 0 = 5 (sub-code 4)
 */
static const unsigned char SMALL_STREAM[] = {
    0xDC, 0x54, 0xEF, 0x12,                                     /* magic, variant 0 */
    1,    0,    0,    0,    2,    0,    0,    0,    4, 3, 2, 1, /* header words 1-3 */
    4,    0,    0,    0,    5,    0,    0,    0,    6, 0, 0, 0, /* header words 4-6 */
    0x01, 0x04,                                                 /* block, tag 1 */
    0x01, 0x20, 'r',                                            /* name of 1 byte */
    0x03, 0x24,                                                 /* number 3 */
    0x7F, 0x29,                                                 /* user byte 1 = 0x7F */
    0x0A, 0x44, 0xFF, 0xFF, 0x02, 0x00,                         /* 10: -1, 2 */
    0x0B, 0xC0, 0x07, 0x00, 0x00, 0x00,                         /* 11: 7 */
    0x0C, 0x80, 0x04, 0x03, 0xC2, 0x3E,                         /* 12: 0x3FC00000 ^ key */
    0x0D, 0x14, 0x04, 0x00, 0x00, 0x00,                         /* 13: count word 4 */
    0x04, 0x03, 0x02, 0x01, 0x04, 0x03, 0x02, 0x41,             /* 2.0, both halves ^ key */
    0x0E, 0x08, 0x02, 0x00, 'a',  'b',                          /* 14: "ab" */
    0x0F, 0x18, 0x03, 0x00, 0x00, 0x00, 0x00,                   /* 15: room of 3 */
    0x14, 0x04, 0x02, 0x24, 0x00, 0x00,                         /* 20: number 2, end */
    0x29, 0x10, 0x05, 0x28, 0x00, 0x00,                         /* 41 member, user byte 0 = 5 */
    0x00, 0x00,                                                 /* end of root */
};

/* The third word is the key for floats and doubles, so it decides the bytes of entries 12 and 13
   in SMALL_STREAM: 1.5 is 0x3FC00000, and with the key it becomes 0x3EC20304, stored as 04 03 C2
   3E. */
static const uint32_t SMALL_WORDS[6] = {1, 2, 0x01020304u, 4, 5, 6};
static const int16_t SMALL_INTS[] = {-1, 2};
static const int32_t SMALL_LONGS[] = {7};
static const float SMALL_FLOATS[] = {1.5f};
/* As a 64-bit value 2.0 has a low half of 0 and a high half of 0x40000000. Combined with the key
   they give 0x01020304 and 0x41020304, which are the two groups of four bytes in the stream. */
static const double SMALL_DOUBLES[] = {2.0};

/* Besides the byte comparison, this tree is the ground for the refusals: the tags and kinds here
   are the ones TargetOf looks up and CASES counts as taken. */
static flent_tree* BuildSmall(void) {
    flent_tree* tree = NULL;
    const flent_entry* block = NULL;
    const flent_entry* list = NULL;
    const flent_entry* member = NULL;
    CHECK(flent_tree_new(1, SMALL_WORDS, 0, &tree) == FLENT_OK);
    const flent_entry* root = flent_tree_root(tree);
    CHECK(flent_block_set_name(tree, root, "r", 1) == FLENT_OK);
    CHECK(flent_block_set_number(tree, root, 3) == FLENT_OK);
    CHECK(flent_block_set_user_byte(tree, root, 1, 0x7F) == FLENT_OK);
    CHECK(flent_block_append_array(tree, root, 10, FLENT_KIND_INT, SMALL_INTS, 2, NULL) ==
          FLENT_OK);
    CHECK(flent_block_append_array(tree, root, 11, FLENT_KIND_LNG, SMALL_LONGS, 1, NULL) ==
          FLENT_OK);
    CHECK(flent_block_append_array(tree, root, 12, FLENT_KIND_FLT, SMALL_FLOATS, 1, NULL) ==
          FLENT_OK);
    CHECK(flent_block_append_array(tree, root, 13, FLENT_KIND_DBL, SMALL_DOUBLES, 1, NULL) ==
          FLENT_OK);
    CHECK(flent_block_append_string(tree, root, 14, "ab", 2, NULL) == FLENT_OK);
    /* No bytes with a length of 3 reserve room in the blob; the stream then shows three zeros
       there. */
    CHECK(flent_block_append_blob(tree, root, 15, NULL, 3, NULL) == FLENT_OK);
    CHECK(flent_block_append_block(tree, root, 20, &block) == FLENT_OK);
    CHECK(flent_block_set_number(tree, block, 2) == FLENT_OK);
    CHECK(flent_block_append_list(tree, root, 41, &list) == FLENT_OK);
    CHECK(flent_list_append_block(tree, list, &member) == FLENT_OK);
    CHECK(flent_block_set_user_byte(tree, member, 0, 5) == FLENT_OK);
    return tree;
}

static void TestBytes(void) {
    flent_tree* tree = BuildSmall();
    /* The 16 spare bytes reveal output that is too long, in the file through the count read and in
       memory through the fill pattern. */
    unsigned char bytes[sizeof SMALL_STREAM + 16];
    uint64_t size = 0;
    CHECK(flent_tree_encoded_size(tree, 0, &size) == FLENT_OK && size == sizeof SMALL_STREAM);
    CHECK(flent_tree_write_file(tree, "small.flent", 0) == FLENT_OK);
    CHECK(ReadFile("small.flent", bytes, sizeof bytes) == (long)sizeof SMALL_STREAM);
    CHECK(memcmp(bytes, SMALL_STREAM, sizeof SMALL_STREAM) == 0);
    /* The same bytes into memory; a query first, a short buffer untouched. */
    size_t needed = 0;
    /* Wipes out what was read from the file, so the comparison further down cannot succeed on old
       bytes. 0xEE also differs from the first stream byte, 0xDC. */
    memset(bytes, 0xEE, sizeof bytes);
    /* No buffer and a size of 0 make a query: it succeeds and reports the 96 bytes. */
    CHECK(flent_tree_write_memory(tree, 0, NULL, 0, &needed) == FLENT_OK);
    CHECK(needed == sizeof SMALL_STREAM);
    /* One byte short is already refused. The size needed is reported all the same, so a caller can
       allocate and try again. */
    CHECK(flent_tree_write_memory(tree, 0, bytes, sizeof SMALL_STREAM - 1, &needed) ==
          FLENT_E_BUFFER);
    CHECK(needed == sizeof SMALL_STREAM && bytes[0] == 0xEE);
    CHECK(flent_tree_write_memory(tree, 0, bytes, sizeof bytes, &needed) == FLENT_OK);
    /* In a larger buffer the byte right after the stream, at index 96, must still have the fill
       pattern. */
    CHECK(needed == sizeof SMALL_STREAM && bytes[sizeof SMALL_STREAM] == 0xEE);
    CHECK(memcmp(bytes, SMALL_STREAM, sizeof SMALL_STREAM) == 0); /* the room zeroed too */
    /* NULL with a size other than 0 is a mistake in the arguments, not a query. */
    CHECK(flent_tree_write_memory(tree, 0, NULL, 4, &needed) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_write_memory(tree, 3, bytes, sizeof bytes, &needed) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_write_memory(NULL, 0, bytes, sizeof bytes, &needed) == FLENT_E_ARGUMENT);

    /* The tree kept its plain values through the scrambled write. */
    float f = 0;
    /* Scrambling happens on the way out only. A write that altered the stored float would leave
       0x3EC20304 here in place of 1.5. */
    CHECK(flent_entry_data(flent_entry_find(flent_tree_root(tree), 12, FLENT_KIND_FLT), &f,
                           sizeof f, NULL) == FLENT_OK &&
          f == 1.5f);

    /* And the hand-written bytes read as the built tree. */
    flent_tree* read = NULL;
    CHECK(flent_tree_read_memory(SMALL_STREAM, sizeof SMALL_STREAM, &read) == FLENT_OK);
    CHECK(flent_tree_diag_count(read) == 0);
    CHECK(SameEntry(flent_tree_root(tree), flent_tree_root(read)));
    flent_tree_free(read);
    flent_tree_free(tree);
}

/* What the format's reader makes of what was built, as the header says. */
static void TestWhatComesBack(void) {
    static const int16_t ONE[] = {1};
    static const int16_t TWO[] = {2};
    flent_tree* tree = NULL;
    const flent_entry* e = NULL;
    const flent_entry* m = NULL;
    /* The header words may be left out by passing NULL. */
    CHECK(flent_tree_new(1, NULL, 0, &tree) == FLENT_OK);
    const flent_entry* root = flent_tree_root(tree);
    /* Tags 50 and 51 hold an empty array and an empty list. The tree accepts both, but after the
       round trip neither is found. */
    CHECK(flent_block_append_array(tree, root, 50, FLENT_KIND_INT, NULL, 0, NULL) == FLENT_OK);
    CHECK(flent_block_append_list(tree, root, 51, NULL) == FLENT_OK);
    /* A double appended under tag 288 comes back under tag 290, which the lookups further down
       check from both sides. */
    CHECK(flent_block_append_array(tree, root, 288, FLENT_KIND_DBL, SMALL_DOUBLES, 1, NULL) ==
          FLENT_OK);
    /* Under tag 40 members equal to an earlier one are kept and written ... */
    CHECK(flent_block_append_list(tree, root, 40, &e) == FLENT_OK);
    /* Two equal members followed by a different one: the tree keeps 3, and the read tree must have
       2, of which the second holds the value 2. */
    const int16_t* const content[] = {ONE, ONE, TWO};
    for (size_t i = 0; i < 3; ++i) {
        CHECK(flent_list_append_block(tree, e, &m) == FLENT_OK);
        CHECK(flent_block_append_array(tree, m, 1, FLENT_KIND_INT, content[i], 1, NULL) ==
              FLENT_OK);
    }
    CHECK(flent_entry_count(e) == 3);
    CHECK(flent_tree_write_file(tree, "back.flent", 0) == FLENT_OK);
    /* In memory the same bytes, though the empty array and list are left out. */
    unsigned char file[256], memory[256];
    const long fileSize = ReadFile("back.flent", file, sizeof file);
    size_t needed = 0;
    CHECK(flent_tree_write_memory(tree, 0, memory, sizeof memory, &needed) == FLENT_OK);
    /* The first term has to come first: ReadFile returns -1 on failure, which would turn into a
       huge number in the conversion. The comparison also relies on the stream being shorter than
       256 bytes. */
    CHECK(fileSize > 0 && needed == (size_t)fileSize && memcmp(file, memory, needed) == 0);
    uint64_t size = 0;
    /* The size given in advance must also leave out the entries that are not written. */
    CHECK(flent_tree_encoded_size(tree, 0, &size) == FLENT_OK && size == (uint64_t)fileSize);
    flent_tree_free(tree);

    /* The old tree is freed, so the variable is cleared before the read fills it again; root and
       the entries are looked up anew for the same reason. */
    tree = NULL;
    CHECK(flent_tree_read_file("back.flent", &tree) == FLENT_OK);
    CHECK(flent_tree_diag_count(tree) == 0);
    root = flent_tree_root(tree);
    CHECK(flent_entry_find(root, 50, FLENT_KIND_ANY) == NULL);
    CHECK(flent_entry_find(root, 51, FLENT_KIND_ANY) == NULL);
    CHECK(flent_entry_find(root, 288, FLENT_KIND_ANY) == NULL);
    CHECK(flent_entry_count(flent_entry_find(root, 290, FLENT_KIND_DBL)) == 1);
    /* ... and dropped by the reader. */
    e = flent_entry_find(root, 40, FLENT_KIND_BLK_LST);
    CHECK(flent_entry_count(e) == 2);
    int16_t v = 0;
    m = flent_entry_next(flent_entry_first_child(e));
    /* If the reader had kept both equal members or dropped the wrong one, the second would hold 1
       here. */
    CHECK(flent_entry_data(flent_entry_first_child(m), &v, sizeof v, NULL) == FLENT_OK && v == 2);
    flent_tree_free(tree);
}

/* ------------------------------------------------------------ editing */

/* Tags of a block's children (or a list's member numbers) in order, as text. */
static void TagsOf(const flent_entry* container, int numbers, char* out, size_t size) {
    /* Each pass adds one value after the text so far, with a space in front of all but the first;
       an empty container gives an empty string. */
    size_t used = 0;
    out[0] = '\0';
    for (const flent_entry* c = flent_entry_first_child(container); c != NULL;
         c = flent_entry_next(c)) {
        uint16_t number = 0;
        unsigned value = flent_entry_tag(c);
        if (numbers) {
            flent_entry_number(c, &number);
            value = number;
        }
        /* snprintf returns the length the text would have had, so used can pass size when the
           buffer is full. The test below ends the loop then, before size - used could wrap around
           to a huge value. */
        used += (size_t)snprintf(out + used, size - used, used == 0 ? "%u" : " %u", value);
        if (used >= size) break;
    }
}

static void TestEdit(void) {
    /* A read tree: its entries live in the tree's own storage. */
    flent_tree* tree = NULL;
    char tags[64];
    CHECK(flent_tree_read_memory(SMALL_STREAM, sizeof SMALL_STREAM, &tree) == FLENT_OK);
    const flent_entry* root = flent_tree_root(tree);
    /* These pointers are kept across the edits that follow. An entry stays the same one when its
       content changes, and its pointer can be used until it is removed. */
    const flent_entry* ints = flent_entry_find(root, 10, FLENT_KIND_INT);
    const flent_entry* text = flent_entry_find(root, 14, FLENT_KIND_STR);
    const flent_entry* blob = flent_entry_find(root, 15, FLENT_KIND_BSTR);
    const flent_entry* list = flent_entry_find(root, 41, FLENT_KIND_BLK_LST);

    static const int16_t NEW_INTS[] = {9, 8, 7};
    int16_t i16[3] = {0, 0, 0};
    /* Three elements replace two, so the new content cannot simply be written over the old. */
    CHECK(flent_entry_set_data(tree, ints, NEW_INTS, 3) == FLENT_OK);
    CHECK(flent_entry_count(ints) == 3);
    CHECK(flent_entry_data(ints, i16, sizeof i16, NULL) == FLENT_OK);
    CHECK(memcmp(i16, NEW_INTS, sizeof i16) == 0);
    CHECK(flent_entry_set_data(tree, text, "longer", 6) == FLENT_OK);
    CHECK(flent_entry_set_data(tree, blob, "\x01\x02", 2) == FLENT_OK);
    /* Without bytes a blob goes back to reserving room, now 4 bytes. For strings and arrays the
       same call is refused, as CASES shows. */
    CHECK(flent_entry_set_data(tree, blob, NULL, 4) == FLENT_OK);
    CHECK(flent_entry_count(blob) == 4);

    /* Removing the first, a middle and the last child; appending after. */
    CHECK(flent_entry_remove(tree, ints) == FLENT_OK);
    CHECK(flent_entry_remove(tree, flent_entry_find(root, 12, FLENT_KIND_FLT)) == FLENT_OK);
    CHECK(flent_entry_remove(tree, list) == FLENT_OK);
    TagsOf(root, 0, tags, sizeof tags);
    /* The tree began with 10 11 12 13 14 15 20 41; taking out 10, 12 and 41 leaves this. */
    CHECK(strcmp(tags, "11 13 14 15 20") == 0);
    /* Removing an entry frees its tag, so 41 and 10 can be used again. The new entries go to the
       end, not to their former places. */
    CHECK(flent_block_append_list(tree, root, 41, &list) == FLENT_OK);
    CHECK(flent_block_append_array(tree, root, 10, FLENT_KIND_INT, NEW_INTS, 1, NULL) == FLENT_OK);
    TagsOf(root, 0, tags, sizeof tags);
    CHECK(strcmp(tags, "11 13 14 15 20 41 10") == 0);

    /* Members: the first, the last, then a new one at the end. */
    const flent_entry* m = NULL;
    /* After the loop m is the fourth member, which is the one removed as the last. */
    for (uint32_t number = 1; number <= 4; ++number) {
        CHECK(flent_list_append_block(tree, list, &m) == FLENT_OK);
        CHECK(flent_block_set_number(tree, m, number) == FLENT_OK);
    }
    CHECK(flent_entry_remove(tree, flent_entry_first_child(list)) == FLENT_OK);
    CHECK(flent_entry_remove(tree, m) == FLENT_OK);
    /* Appending right after the last member was removed shows that the end of the list was moved
       back: the numbers must read 2 3 5, with nothing lost between 3 and 5. */
    CHECK(flent_list_append_block(tree, list, &m) == FLENT_OK);
    CHECK(flent_block_set_number(tree, m, 5) == FLENT_OK);
    CHECK(flent_entry_count(list) == 3);
    TagsOf(list, 1, tags, sizeof tags);
    CHECK(strcmp(tags, "2 3 5") == 0);

    /* A block with entries below it goes whole; the name, number and user
     * bytes change and clear. */
    const flent_entry* block = flent_entry_find(root, 20, FLENT_KIND_BLK);
    /* Entry 20 is empty in the small stream, so it gets a child first; removing it then has to
       take the child along. */
    CHECK(flent_block_append_string(tree, block, 1, "x", 1, NULL) == FLENT_OK);
    CHECK(flent_entry_remove(tree, block) == FLENT_OK);
    CHECK(flent_block_set_name(tree, root, "renamed", 7) == FLENT_OK);
    CHECK(flent_block_set_name(tree, m, "gone", 4) == FLENT_OK);
    /* NULL with a length of 0 clears a name. The size of 1 checked below is the closing zero of an
       empty name. */
    CHECK(flent_block_set_name(tree, m, NULL, 0) == FLENT_OK);
    CHECK(flent_block_set_number(tree, root, 0) == FLENT_OK);
    /* Slot 1 had 0x7F from the stream; a zero clears it, and slot 6 is set so that something
       remains to compare. */
    CHECK(flent_block_set_user_byte(tree, root, 1, 0) == FLENT_OK);
    CHECK(flent_block_set_user_byte(tree, root, 6, 0x66) == FLENT_OK);
    char name[16];
    size_t needed = 0;
    CHECK(flent_entry_name(m, name, sizeof name, &needed) == FLENT_OK && needed == 1);

    /* The edited tree writes and reads back as it is now. */
    CHECK(flent_tree_write_file(tree, "edited.flent", 1) == FLENT_OK);
    flent_tree* back = NULL;
    CHECK(flent_tree_read_file("edited.flent", &back) == FLENT_OK);
    CHECK(flent_tree_diag_count(back) == 0);
    CHECK(SameEntry(root, flent_tree_root(back)));
    CHECK(flent_entry_name(flent_tree_root(back), name, sizeof name, NULL) == FLENT_OK &&
          strcmp(name, "renamed") == 0);
    flent_tree_free(back);

    /* New header words: the key floats are scrambled with on the next write. */
    static const uint32_t WORDS[6] = {0, 0, 0xFFFFFFFFu, 0, 0, 0};
    uint32_t words[6];
    CHECK(flent_tree_set_header(tree, WORDS) == FLENT_OK);
    CHECK(flent_tree_header(tree, words) == FLENT_OK && memcmp(words, WORDS, sizeof words) == 0);
    CHECK(flent_tree_write_file(tree, "rekeyed.flent", 0) == FLENT_OK);
    back = NULL;
    CHECK(flent_tree_read_file("rekeyed.flent", &back) == FLENT_OK);
    /* SameEntry does not look at the header, so the new key is checked here by itself. */
    CHECK(flent_tree_header(back, words) == FLENT_OK && words[2] == 0xFFFFFFFFu);
    /* The value in the tree must be the same under either key, as scrambling and its reversal
       cancel out. */
    CHECK(SameEntry(root, flent_tree_root(back)));
    flent_tree_free(back);
    flent_tree_free(tree);
}

/* ------------------------------------------------------------ refusals */

enum Op {
    /* Each name stands for one call in Run. The first four are the same call with different kinds,
       and the fifth goes through a row of kinds that are no array kinds. */
    APPEND_INT,
    APPEND_LNG,
    APPEND_FLT,
    APPEND_DBL,
    APPEND_OTHER_KIND,
    APPEND_STRING,
    APPEND_BLOB,
    APPEND_BLOCK,
    APPEND_LIST,
    LIST_APPEND,
    SET_NAME,
    SET_NUMBER,
    SET_USER_BYTE,
    SET_DATA,
    REMOVE
};

/* Which entry a case works on: of the small tree, of another tree, none. */
enum Target { ROOT, INTS_10, DBL_13, STR_14, BLOB_15, BLOCK_20, LIST_41, MEMBER, FOREIGN, NONE };

/* Eight bytes cover one element of the widest kind, a double. Cases with larger counts point here
   too, so those counts must be turned down before the elements are read. */
static const unsigned char SOME[8] = {1, 2, 3, 4, 5, 6, 7, 8};

static const struct Case {
    /* Printed by CHECK_CASE, as the line number is the same for all rows. */
    const char* name;
    enum Op op;
    enum Target target;
    /* Only the call gets NULL; the entry still comes from a real tree, so the missing tree is the
       single reason for the refusal. */
    int noTree;       /* pass a NULL tree */
    uint32_t value;   /* the tag, number or slot */
    const void* data; /* elements or bytes */
    /* The counts that are too long lie one past the limit: 0x4000000 for most arrays, 0x1000000
       for doubles outside tag 288, and 0x10000000 for strings and blobs. */
    size_t count;
    /* FLENT_E_KIND is for an entry of the right tree that does not suit the call, such as a name
       for a list. Bad tags, counts, slots and pointers, and entries of another tree, give
       FLENT_E_ARGUMENT. */
    flent_status want;
} CASES[] = {
    {"tag above 1023", APPEND_INT, ROOT, 0, 1024, SOME, 1, FLENT_E_ARGUMENT},
    {"string tag above 1023", APPEND_STRING, ROOT, 0, 1024, SOME, 1, FLENT_E_ARGUMENT},
    {"block tag above 1023", APPEND_BLOCK, ROOT, 0, 0xFFFFFFFFu, NULL, 0, FLENT_E_ARGUMENT},
    {"list tag above 1023", APPEND_LIST, ROOT, 0, 2048, NULL, 0, FLENT_E_ARGUMENT},
    {"tag held by an array", APPEND_LNG, ROOT, 0, 10, SOME, 1, FLENT_E_ARGUMENT},
    {"tag held by a list", APPEND_BLOCK, ROOT, 0, 41, NULL, 0, FLENT_E_ARGUMENT},
    {"tag held by a block", APPEND_BLOB, ROOT, 0, 20, SOME, 1, FLENT_E_ARGUMENT},
    {"tag held by a string", APPEND_STRING, ROOT, 0, 14, SOME, 1, FLENT_E_ARGUMENT},
    {"not an array kind", APPEND_OTHER_KIND, ROOT, 0, 60, SOME, 1, FLENT_E_ARGUMENT},
    {"no elements", APPEND_FLT, ROOT, 0, 60, NULL, 1, FLENT_E_ARGUMENT},
    {"no string bytes", APPEND_STRING, ROOT, 0, 60, NULL, 1, FLENT_E_ARGUMENT},
    {"int count too long", APPEND_INT, ROOT, 0, 60, SOME, 0x4000000, FLENT_E_ARGUMENT},
    {"long count too long", APPEND_LNG, ROOT, 0, 60, SOME, 0x4000000, FLENT_E_ARGUMENT},
    {"float count too long", APPEND_FLT, ROOT, 0, 60, SOME, 0x4000000, FLENT_E_ARGUMENT},
    {"double count too long", APPEND_DBL, ROOT, 0, 60, SOME, 0x1000000, FLENT_E_ARGUMENT},
    {"double count under 288", APPEND_DBL, ROOT, 0, 288, SOME, 0x4000000, FLENT_E_ARGUMENT},
    {"string too long", APPEND_STRING, ROOT, 0, 60, SOME, 0x10000000, FLENT_E_ARGUMENT},
    {"blob too long", APPEND_BLOB, ROOT, 0, 60, NULL, 0x10000000, FLENT_E_ARGUMENT},
    {"append to an array", APPEND_INT, INTS_10, 0, 60, SOME, 1, FLENT_E_KIND},
    {"append to a list", APPEND_BLOCK, LIST_41, 0, 60, NULL, 0, FLENT_E_KIND},
    {"member of a block", LIST_APPEND, BLOCK_20, 0, 0, NULL, 0, FLENT_E_KIND},
    {"member of an array", LIST_APPEND, STR_14, 0, 0, NULL, 0, FLENT_E_KIND},
    {"entry of another tree", APPEND_BLOCK, FOREIGN, 0, 60, NULL, 0, FLENT_E_ARGUMENT},
    {"no entry", APPEND_STRING, NONE, 0, 60, SOME, 1, FLENT_E_ARGUMENT},
    {"no tree", APPEND_INT, ROOT, 1, 60, SOME, 1, FLENT_E_ARGUMENT},
    {"member without a tree", LIST_APPEND, LIST_41, 1, 0, NULL, 0, FLENT_E_ARGUMENT},
    {"name too long", SET_NAME, ROOT, 0, 0, "x", 1024, FLENT_E_ARGUMENT},
    {"name with a zero byte", SET_NAME, ROOT, 0, 0, "a\0b", 3, FLENT_E_ARGUMENT},
    {"name without bytes", SET_NAME, ROOT, 0, 0, NULL, 3, FLENT_E_ARGUMENT},
    {"name of an array", SET_NAME, INTS_10, 0, 0, "x", 1, FLENT_E_KIND},
    {"name of a list", SET_NAME, LIST_41, 0, 0, "x", 1, FLENT_E_KIND},
    {"name in another tree", SET_NAME, FOREIGN, 0, 0, "x", 1, FLENT_E_ARGUMENT},
    {"number above 1023", SET_NUMBER, BLOCK_20, 0, 1024, NULL, 0, FLENT_E_ARGUMENT},
    {"number of a string", SET_NUMBER, STR_14, 0, 1, NULL, 0, FLENT_E_KIND},
    {"number without a tree", SET_NUMBER, ROOT, 1, 1, NULL, 0, FLENT_E_ARGUMENT},
    {"user byte slot 8", SET_USER_BYTE, ROOT, 0, 8, NULL, 0, FLENT_E_ARGUMENT},
    {"user byte of a list", SET_USER_BYTE, LIST_41, 0, 0, NULL, 0, FLENT_E_KIND},
    {"content of a block", SET_DATA, BLOCK_20, 0, 0, SOME, 1, FLENT_E_KIND},
    {"content of a list", SET_DATA, LIST_41, 0, 0, SOME, 1, FLENT_E_KIND},
    {"content of a member", SET_DATA, MEMBER, 0, 0, SOME, 1, FLENT_E_KIND},
    {"content too long", SET_DATA, DBL_13, 0, 0, SOME, 0x1000000, FLENT_E_ARGUMENT},
    {"string content too long", SET_DATA, STR_14, 0, 0, SOME, 0x10000000, FLENT_E_ARGUMENT},
    {"content without bytes", SET_DATA, STR_14, 0, 0, NULL, 2, FLENT_E_ARGUMENT},
    {"elements without storage", SET_DATA, INTS_10, 0, 0, NULL, 2, FLENT_E_ARGUMENT},
    {"content in another tree", SET_DATA, FOREIGN, 0, 0, SOME, 1, FLENT_E_ARGUMENT},
    {"remove the root", REMOVE, ROOT, 0, 0, NULL, 0, FLENT_E_ARGUMENT},
    {"remove from another tree", REMOVE, FOREIGN, 0, 0, NULL, 0, FLENT_E_ARGUMENT},
    {"remove nothing", REMOVE, NONE, 0, 0, NULL, 0, FLENT_E_ARGUMENT},
    {"remove without a tree", REMOVE, BLOCK_20, 1, 0, NULL, 0, FLENT_E_ARGUMENT},
};

/* Looks the entry up anew for each case, since each case has its own tree. */
static const flent_entry* TargetOf(const flent_tree* tree, const flent_tree* other,
                                   enum Target target) {
    const flent_entry* root = flent_tree_root(tree);
    switch (target) {
        case ROOT:
            return root;
        case INTS_10:
            return flent_entry_find(root, 10, FLENT_KIND_INT);
        case DBL_13:
            return flent_entry_find(root, 13, FLENT_KIND_DBL);
        case STR_14:
            return flent_entry_find(root, 14, FLENT_KIND_STR);
        case BLOB_15:
            return flent_entry_find(root, 15, FLENT_KIND_BSTR);
        case BLOCK_20:
            return flent_entry_find(root, 20, FLENT_KIND_BLK);
        case LIST_41:
            return flent_entry_find(root, 41, FLENT_KIND_BLK_LST);
        case MEMBER:
            return flent_entry_first_child(flent_entry_find(root, 41, FLENT_KIND_BLK_LST));
        case FOREIGN:
            /* Equal in tag and kind to the BLOCK_20 target, so belonging to another tree is all
               that sets it apart. */
            return flent_entry_find(flent_tree_root(other), 20, FLENT_KIND_BLK);
        case NONE:
        default:
            return NULL;
    }
}

/* Only the appends pass added on. The setters and the removal have no such output, so for them the
   marker stays as it was in any case. */
static flent_status Run(const struct Case* c, flent_tree* tree, const flent_entry* e,
                        const flent_entry** added) {
    switch (c->op) {
        case APPEND_INT:
            return flent_block_append_array(tree, e, c->value, FLENT_KIND_INT, c->data, c->count,
                                            added);
        case APPEND_LNG:
            return flent_block_append_array(tree, e, c->value, FLENT_KIND_LNG, c->data, c->count,
                                            added);
        case APPEND_FLT:
            return flent_block_append_array(tree, e, c->value, FLENT_KIND_FLT, c->data, c->count,
                                            added);
        case APPEND_DBL:
            return flent_block_append_array(tree, e, c->value, FLENT_KIND_DBL, c->data, c->count,
                                            added);
        case APPEND_OTHER_KIND: {
            static const int kinds[] = {FLENT_KIND_ANY,
                                        FLENT_KIND_STR,
                                        FLENT_KIND_BLK,
                                        FLENT_KIND_BLK_LST,
                                        FLENT_KIND_BSTR,
                                        9,
                                        -1};
            for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
                const flent_status s =
                    flent_block_append_array(tree, e, c->value, kinds[i], c->data, c->count, added);
                /* The first kind that is not refused as expected ends the loop, and its status
                   becomes the result, so the table check reports it. */
                if (s != FLENT_E_ARGUMENT) return s;
            }
            return FLENT_E_ARGUMENT;
        }
        case APPEND_STRING:
            return flent_block_append_string(tree, e, c->value, c->data, c->count, added);
        case APPEND_BLOB:
            return flent_block_append_blob(tree, e, c->value, c->data, c->count, added);
        case APPEND_BLOCK:
            return flent_block_append_block(tree, e, c->value, added);
        case APPEND_LIST:
            return flent_block_append_list(tree, e, c->value, added);
        case LIST_APPEND:
            return flent_list_append_block(tree, e, added);
        case SET_NAME:
            return flent_block_set_name(tree, e, c->data, c->count);
        case SET_NUMBER:
            return flent_block_set_number(tree, e, c->value);
        case SET_USER_BYTE:
            /* The value is not zero, so a byte that was stored in spite of the refusal would show
               in the comparison with the reference tree. */
            return flent_block_set_user_byte(tree, e, c->value, 0x11);
        case SET_DATA:
            return flent_entry_set_data(tree, e, c->data, c->count);
        case REMOVE:
        default:
            return flent_entry_remove(tree, e);
    }
}

static void TestRefusals(void) {
    /* Three trees are at work: this one is never passed to a call that changes it and gives the
       expected state, other supplies the foreign entries, and a new one is built for each case so
       that one failure does not spill into the next. */
    flent_tree* reference = BuildSmall();
    flent_tree* other = BuildSmall();
    for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
        const struct Case* c = &CASES[i];
        flent_tree* tree = BuildSmall();
        /* The address of the table row serves as a value that is neither NULL nor an entry. It is
           only compared, to show that a refused call leaves the output alone. */
        const flent_entry* marker = (const flent_entry*)&CASES[i];
        const flent_entry* added = marker;
        const flent_status got =
            Run(c, c->noTree ? NULL : tree, TargetOf(tree, other, c->target), &added);
        CHECK_CASE(got == c->want, c->name);
        if (got != c->want) fprintf(stderr, "  status %d, expected %d\n", got, c->want);
        CHECK_CASE(added == marker, c->name);
        CHECK_CASE(SameEntry(flent_tree_root(tree), flent_tree_root(reference)), c->name);
        /* The owner of a foreign entry must not be changed either, although it was not the tree
           named in the call. */
        CHECK_CASE(SameEntry(flent_tree_root(other), flent_tree_root(reference)), c->name);
        flent_tree_free(tree);
    }
    flent_tree_free(other);
    flent_tree_free(reference);

    /* New trees out of range, or nowhere to put one. */
    static const struct {
        /* The first and third rows lie just past the limits: the highest tag is 1023 and the
           highest variant 2. */
        uint32_t tag;
        uint16_t variant;
    } BAD_NEW[] = {{1024, 0}, {0xFFFFFFFFu, 0}, {1, 3}, {1, 0xFFFF}};
    for (size_t i = 0; i < sizeof BAD_NEW / sizeof BAD_NEW[0]; ++i) {
        /* Starts as a non-null address that is not followed, so the NULL check proves that the
           refused call cleared it. */
        flent_tree* tree = (flent_tree*)&failures;
        CHECK(flent_tree_new(BAD_NEW[i].tag, NULL, BAD_NEW[i].variant, &tree) == FLENT_E_ARGUMENT);
        CHECK(tree == NULL);
    }
    CHECK(flent_tree_new(1, NULL, 0, NULL) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_set_header(NULL, SMALL_WORDS) == FLENT_E_ARGUMENT);

    /* A tree read without a root has nothing to change. */
    static const unsigned char SHORT[] = {0xDC, 0x54, 0xEF, 0x12, 1, 0};
    flent_tree* rootless = NULL;
    CHECK(flent_tree_read_memory(SHORT, sizeof SHORT, &rootless) == FLENT_E_NOT_STREAM);
    flent_tree* small = BuildSmall();
    CHECK(flent_block_append_block(rootless, flent_tree_root(small), 60, NULL) == FLENT_E_ARGUMENT);
    /* The same entry and tag go through with the entry's own tree, so the refusal above came from
       the tree that was passed. */
    CHECK(flent_block_append_block(small, flent_tree_root(small), 60, NULL) == FLENT_OK);
    flent_tree_free(small);
    flent_tree_free(rootless);
}

/* The edges of the limits: the deepest block, a full list, the longest name,
 * the highest number, a tag of 0 and 1023, the longest blob reserved. */
static void TestLimits(void) {
    flent_tree* tree = NULL;
    const flent_entry* e = NULL;
    /* The highest tag and the highest variant at once; tags and variants one higher are refused in
       TestRefusals. */
    CHECK(flent_tree_new(1023, NULL, 2, &tree) == FLENT_OK);
    const flent_entry* root = flent_tree_root(tree);
    CHECK(flent_entry_tag(root) == 1023);

    /* Level 256 is the deepest: a block or a member below it is refused, a
     * list there (which adds no level) is not. */
    const flent_entry* b = root;
    /* The root is level 1, so the loop adds 255 blocks, each inside the one before, and b ends at
       level 256. Passing b and its address in one call works because its value is handed over
       before the output is written. */
    for (int level = 2; level <= 256; ++level)
        CHECK(flent_block_append_block(tree, b, 0, &b) == FLENT_OK);
    CHECK(flent_block_append_block(tree, b, 0, &e) == FLENT_E_ARGUMENT);
    CHECK(flent_block_append_list(tree, b, 1, &e) == FLENT_OK);
    /* The member would be a block at level 257, although the list itself was accepted. */
    CHECK(flent_list_append_block(tree, e, NULL) == FLENT_E_ARGUMENT);
    /* It has to go before the round trip: the read tree would lack the list, and the comparison
       would fail. */
    CHECK(flent_entry_remove(tree, e) == FLENT_OK); /* an empty list is not written */
    /* Level 256 still takes entries that are not blocks, and the reader has to follow down that
       far to find this one. */
    CHECK(flent_block_append_string(tree, b, 2, "leaf", 4, NULL) == FLENT_OK);
    CHECK(flent_tree_write_file(tree, "deep.flent", 2) == FLENT_OK);
    flent_tree* back = NULL;
    CHECK(flent_tree_read_file("deep.flent", &back) == FLENT_OK);
    CHECK(flent_tree_failed(back) == 0);
    CHECK(SameEntry(root, flent_tree_root(back)));
    flent_tree_free(back);
    /* Takes out the whole chain of 255 blocks in one call and leaves the root empty for the next
       part. */
    CHECK(flent_entry_remove(tree, flent_entry_first_child(root)) == FLENT_OK);
    CHECK(flent_entry_count(root) == 0);

    /* A list holds 65,535 members; removing one makes room for one. */
    const flent_entry* list = NULL;
    CHECK(flent_block_append_list(tree, root, 1023, &list) == FLENT_OK);
    flent_status s = FLENT_OK;
    /* Ends at the first refusal, so a limit that is too low gives one failed check instead of
       thousands. */
    for (uint32_t i = 0; i < 65535 && s == FLENT_OK; ++i)
        s = flent_list_append_block(tree, list, NULL);
    CHECK(s == FLENT_OK);
    CHECK(flent_entry_count(list) == 65535);
    /* A full list answers FLENT_E_RANGE, in contrast to the depth limit, which gives
       FLENT_E_ARGUMENT. */
    CHECK(flent_list_append_block(tree, list, &e) == FLENT_E_RANGE);
    CHECK(flent_entry_remove(tree, flent_entry_first_child(list)) == FLENT_OK);
    CHECK(flent_list_append_block(tree, list, &e) == FLENT_OK);
    CHECK(flent_entry_count(list) == 65535);
    /* Also frees tag 1023 in the root, which a block takes further down. */
    CHECK(flent_entry_remove(tree, list) == FLENT_OK);

    /* Names of 1 and 1023 bytes, numbers 1 and 1023, tags 0 and 1023. */
    static char longName[1023];
    /* Filled to the last byte and without a closing zero, so the length given with the name is all
       that ends it. The buffer for reading it back has 1024 bytes to make room for that zero. */
    memset(longName, 'n', sizeof longName);
    char name[1024];
    uint16_t number = 0;
    CHECK(flent_block_append_block(tree, root, 0, &b) == FLENT_OK);
    CHECK(flent_block_set_name(tree, b, longName, sizeof longName) == FLENT_OK);
    CHECK(flent_block_set_number(tree, b, 1023) == FLENT_OK);
    /* Only the first block is checked field by field after the read; this one is covered by the
       comparison of the whole trees. */
    CHECK(flent_block_append_block(tree, root, 1023, &e) == FLENT_OK);
    CHECK(flent_block_set_name(tree, e, "n", 1) == FLENT_OK);
    CHECK(flent_block_set_number(tree, e, 1) == FLENT_OK);
    /* A blob of the longest length holds no storage until it is written. */
    CHECK(flent_block_append_blob(tree, root, 500, NULL, 0x0FFFFFFF, &e) == FLENT_OK);
    CHECK(flent_entry_count(e) == 0x0FFFFFFF);
    /* Removed before the write, which would otherwise put 268,435,455 zero bytes into the file. */
    CHECK(flent_entry_remove(tree, e) == FLENT_OK);
    /* Variant 0 is used for a tree made with variant 2, so the longest name and the highest number
       pass through another variant. */
    CHECK(flent_tree_write_file(tree, "limits.flent", 0) == FLENT_OK);
    back = NULL;
    CHECK(flent_tree_read_file("limits.flent", &back) == FLENT_OK);
    CHECK(SameEntry(root, flent_tree_root(back)));
    const flent_entry* named = flent_entry_find(flent_tree_root(back), 0, FLENT_KIND_BLK);
    CHECK(flent_entry_name(named, name, sizeof name, NULL) == FLENT_OK);
    CHECK(strlen(name) == 1023 && memcmp(name, longName, 1023) == 0);
    CHECK(flent_entry_number(named, &number) == FLENT_OK && number == 1023);
    flent_tree_free(back);
    flent_tree_free(tree);
}

int main(void) {
    /* From i = 8967 on the value no longer fits 16 bits and the cast decides what is stored. That
       does no harm, as building and checking both use this same array. */
    for (int i = 0; i < BIG_INTS; ++i)
        bigInts[i] = (int16_t)(i * 7 - 30000);
    /* Steps of one half from -20 to 129.5, all of which a float holds exactly. */
    for (int i = 0; i < MANY_FLOATS; ++i)
        manyFloats[i] = (float)i * 0.5f - 20.0f;
    /* The pattern repeats every 251 bytes, so data moved by a power of two does not match: a shift
       of 256 compares each byte with one five steps further on. It also puts zero bytes all
       through the string. */
    for (int i = 0; i < BIG_TEXT; ++i)
        bigText[i] = (char)(i % 251);
    /* The tests share no trees, but this one needs the three arrays filled above. */
    TestEveryKind();
    TestBytes();
    TestWhatComesBack();
    TestEdit();
    TestRefusals();
    TestLimits();
    /* The status tells a caller of the program whether all checks held, without reading the
       output. */
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
