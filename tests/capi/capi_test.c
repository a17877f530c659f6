/* SPDX-License-Identifier: Apache-2.0 */
/* The C interface called from C99 as a host does: every function, over small
 * streams written here byte by byte. Files are made in the current directory.
 * Exits 0 when every check held and prints each failed check otherwise. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* FIFOs and child processes */
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <flent/flent_c.h>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

static int failures = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

/* Layout variant 0. Header words 1 to 6 are 1, 2, 0 (the array key), 4, 5, 6.
 * Root block, tag 1: name "ab", number 5, user byte 2 = 0x41, then
 *   tag 10  two 16-bit integers -1, 300 (short form)
 *   tag 989 block: tag 971 string "rows", tag 793 one 32-bit integer 1
 *   tag 979 string "d", 0, "x"
 *   tag 20  one float 1.5
 *   tag 30  blob 01 02
 *   tag 41  list of two blocks numbered 1 and 2
 */
static const unsigned char TREE_STREAM[] = {
    0xDC, 0x54, 0xEF, 0x12,                                   /* magic, variant 0 */
    1,    0,    0,    0,    2,    0,    0,   0,   0, 0, 0, 0, /* header words 1-3 */
    4,    0,    0,    0,    5,    0,    0,   0,   6, 0, 0, 0, /* header words 4-6 */
    0x01, 0x04,                                               /* block, tag 1 */
    0x02, 0x20, 'a',  'b',                                    /* name of 2 bytes */
    0x05, 0x24,                                               /* number 5 */
    0x41, 0x2A,                                               /* user byte 2 = 0x41 */
    0x0A, 0x44, 0xFF, 0xFF, 0x2C, 0x01,                       /* tag 10: -1, 300 */
    0xDD, 0x07,                                               /* block, tag 989 */
    0xCB, 0x0B, 4,    0,    'r',  'o',  'w', 's',             /* tag 971 "rows" */
    0x19, 0xC3, 1,    0,    0,    0,                          /* tag 793: 1 */
    0x00, 0x00,                                               /* end of 989 */
    0xD3, 0x0B, 3,    0,    'd',  0,    'x',                  /* tag 979 "d\0x" */
    0x14, 0x80, 0x00, 0x00, 0xC0, 0x3F,                       /* tag 20: 1.5f */
    0x1E, 0x18, 2,    0,    0x01, 0x02,                       /* tag 30: blob */
    0x29, 0x10, 0x01, 0x24, 0x00, 0x00,                       /* tag 41 member, number 1 */
    0x29, 0x10, 0x02, 0x24, 0x00, 0x00,                       /* tag 41 member, number 2 */
    0x00, 0x00,                                               /* end of root */
};

/* Layout variant 0, header words all 0. Root block, tag 1, holding what a
 * read in root mode or with the blob deferred leaves out:
 *   tag 12  string "abc"
 *   tag 37  blob 07 08
 *   tag 316 blob 09
 *   tag 580 blob "xyz"
 *   tag 2   block: tag 12 string "in" (kept by every way of reading)
 */
static const unsigned char SKIPPED_STREAM[] = {
    0xDC, 0x54, 0xEF, 0x12, 0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, /* magic, words 1-3 */
    0,    0,    0,    0,    0,   0,   0,   0, 0, 0, 0, 0,             /* words 4-6 */
    0x01, 0x04,                                                       /* block, tag 1 */
    0x0C, 0x08, 3,    0,    'a', 'b', 'c',                            /* tag 12 "abc" */
    0x25, 0x18, 2,    0,    7,   8,                                   /* tag 37 blob */
    0x3C, 0x19, 1,    0,    9,                                        /* tag 316 blob */
    0x44, 0x1A, 3,    0,    'x', 'y', 'z',                            /* tag 580 blob */
    0x02, 0x04,                                                       /* block, tag 2 */
    0x0C, 0x08, 2,    0,    'i', 'n',                                 /* tag 12 "in" */
    0x00, 0x00,                                                       /* end of 2 */
    0x00, 0x00,                                                       /* end of root */
};

/* The header and a root word that opens a 16-bit-length string, no block. */
static const unsigned char NO_BLOCK_STREAM[] = {
    0xDC, 0x54, 0xEF, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0,
    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x08, 0, 0,
};

/* Root block 1 holding user byte 2 given twice (a warning) and, in
 * REPEAT_STREAM, the string 3 "a" twice (an error the read goes on after). */
static const unsigned char WARN_STREAM[] = {
    0xDC, 0x54, 0xEF, 0x12, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0x01, 0x04, 0x41, 0x2A, 0x41, 0x2A, 0x00, 0x00,
};
static const unsigned char REPEAT_STREAM[] = {
    0xDC, 0x54, 0xEF, 0x12, 0, 0, 0,   0,    0,    0, 0, 0,   0,    0,
    0,    0,    0,    0,    0, 0, 0,   0,    0,    0, 0, 0,   0,    0,
    0x01, 0x04, 0x03, 0x08, 1, 0, 'a', 0x03, 0x08, 1, 0, 'a', 0x00, 0x00,
};

/* 32 bytes that are no entry stream: a foreign magic word, and a root word
 * (read as variant 0) that opens no block. */
static const unsigned char FOREIGN_STREAM[] = {
    'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

/* The header, the root's opening word, then one byte of the next word. */
static const unsigned char CUT_STREAM[] = {
    0xDC, 0x54, 0xEF, 0x12, 1, 0, 0, 0, 2, 0, 0, 0, 0,    0,    0,    0,
    4,    0,    0,    0,    5, 0, 0, 0, 6, 0, 0, 0, 0x01, 0x04, 0x02,
};

/* The magic word and five bytes: the second header word is cut short. */
static const unsigned char SHORT_STREAM[] = {0xDC, 0x54, 0xEF, 0x12, 1, 0, 0, 0, 2};

static int WriteFile(const char* path, const unsigned char* bytes, size_t n) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) return 0;
    const size_t put = fwrite(bytes, 1, n, f);
    return fclose(f) == 0 && put == n;
}

static void TestVersion(void) {
    CHECK(flent_version() == ((uint32_t)FLENT_C_VERSION_MAJOR << 16 |
                              (uint32_t)FLENT_C_VERSION_MINOR << 8 | FLENT_C_VERSION_PATCH));
    char expected[32];
    snprintf(expected, sizeof expected, "%d.%d.%d", FLENT_C_VERSION_MAJOR, FLENT_C_VERSION_MINOR,
             FLENT_C_VERSION_PATCH);
    CHECK(strcmp(flent_version_string(), expected) == 0);

    static const struct {
        flent_status status;
        const char* text;
    } texts[] = {
        {FLENT_OK, "success"},
        {FLENT_E_ARGUMENT, "invalid argument"},
        {FLENT_E_OPEN, "the file cannot be opened"},
        {FLENT_E_NOT_STREAM, "not an entry stream"},
        {FLENT_E_NO_MEMORY, "out of memory"},
        {FLENT_E_KIND, "the entry is not of that kind"},
        {FLENT_E_RANGE, "index out of range"},
        {FLENT_E_BUFFER, "buffer too small"},
        {FLENT_E_WRITE, "the file cannot be written"},
        {FLENT_E_CUT, "an entry too long for its field was cut"},
        {-1, "unknown status"},
        {99, "unknown status"},
    };
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i)
        CHECK(strcmp(flent_status_text(texts[i].status), texts[i].text) == 0);
}

static void TestSizes(void) {
    int32_t answer = 99;
    size_t needed = 0;
    char text[16];

    /* Kind 1: the answer is the text's length. */
    CHECK(flent_sizes_table("tree.flent", &answer, text, sizeof text, &needed) == FLENT_OK);
    CHECK(answer == 4);
    CHECK(needed == 5);
    CHECK(strcmp(text, "rows") == 0);

    /* Asking for the size first, then a buffer one byte short. */
    needed = 0;
    CHECK(flent_sizes_table("tree.flent", NULL, NULL, 0, &needed) == FLENT_OK);
    CHECK(needed == 5);
    memset(text, '#', sizeof text);
    CHECK(flent_sizes_table("tree.flent", &answer, text, 4, &needed) == FLENT_E_BUFFER);
    CHECK(needed == 5 && text[0] == '#');
    CHECK(flent_sizes_table("tree.flent", &answer, NULL, 4, &needed) == FLENT_E_ARGUMENT);

    /* The data's stored length counts past its zero byte; the copy stops. */
    CHECK(flent_sizes_data("tree.flent", &answer, text, sizeof text, &needed) == FLENT_OK);
    CHECK(answer == 3);
    CHECK(needed == 2);
    CHECK(strcmp(text, "d") == 0);

    /* Failures give the not-found answers and an empty text. */
    static const struct {
        const char* path;
        flent_status status;
    } bad[] = {
        {"no-such-file.flent", FLENT_E_OPEN},
        {"short.flent", FLENT_E_NOT_STREAM},
        {NULL, FLENT_E_ARGUMENT},
    };
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
        strcpy(text, "old");
        CHECK(flent_sizes_table(bad[i].path, &answer, text, sizeof text, &needed) == bad[i].status);
        CHECK(answer == -2 && needed == 1 && text[0] == '\0');
        strcpy(text, "old");
        CHECK(flent_sizes_data(bad[i].path, &answer, text, sizeof text, &needed) == bad[i].status);
        CHECK(answer == 0 && needed == 1 && text[0] == '\0');
    }
}

static void TestTree(void) {
    flent_tree* tree = NULL;
    CHECK(flent_tree_read_file("tree.flent", &tree) == FLENT_OK);
    CHECK(tree != NULL);
    CHECK(flent_tree_failed(tree) == 0);
    CHECK(flent_tree_variant(tree) == 0);
    CHECK(flent_tree_diag_count(tree) == 0);
    uint32_t words[6];
    CHECK(flent_tree_header(tree, words) == FLENT_OK);
    static const uint32_t HEADER_WORDS[6] = {1, 2, 0, 4, 5, 6};
    CHECK(memcmp(words, HEADER_WORDS, sizeof words) == 0);

    const flent_entry* root = flent_tree_root(tree);
    CHECK(flent_entry_kind(root) == FLENT_KIND_BLK);
    CHECK(flent_entry_tag(root) == 1);
    CHECK(flent_entry_count(root) == 6);
    CHECK(flent_entry_parent(root) == NULL);
    CHECK(flent_entry_next(root) == NULL);

    char name[8];
    size_t needed = 0;
    CHECK(flent_entry_name(root, name, sizeof name, &needed) == FLENT_OK);
    CHECK(needed == 3 && strcmp(name, "ab") == 0);
    CHECK(flent_entry_name(root, name, 2, &needed) == FLENT_E_BUFFER);
    uint16_t number = 0;
    CHECK(flent_entry_number(root, &number) == FLENT_OK && number == 5);
    uint8_t user[8];
    static const uint8_t USER_BYTES[8] = {0, 0, 0x41, 0, 0, 0, 0, 0};
    CHECK(flent_entry_user_bytes(root, user) == FLENT_OK);
    CHECK(memcmp(user, USER_BYTES, sizeof user) == 0);

    /* The children in stream order. */
    static const struct {
        uint32_t tag;
        int kind;
        uint32_t count;
    } CHILDREN[] = {
        {10, FLENT_KIND_INT, 2}, {989, FLENT_KIND_BLK, 2}, {979, FLENT_KIND_STR, 3},
        {20, FLENT_KIND_FLT, 1}, {30, FLENT_KIND_BSTR, 2}, {41, FLENT_KIND_BLK_LST, 2},
    };
    const flent_entry* child = flent_entry_first_child(root);
    for (size_t i = 0; i < sizeof CHILDREN / sizeof CHILDREN[0]; ++i) {
        CHECK(child != NULL);
        if (child == NULL) break;
        CHECK(flent_entry_tag(child) == CHILDREN[i].tag);
        CHECK(flent_entry_kind(child) == CHILDREN[i].kind);
        CHECK(flent_entry_count(child) == CHILDREN[i].count);
        CHECK(flent_entry_parent(child) == root);
        child = flent_entry_next(child);
    }
    CHECK(child == NULL);

    /* Element data in the machine's byte order. */
    const flent_entry* ints = flent_entry_find(root, 10, FLENT_KIND_INT);
    int16_t i16[2] = {0, 0};
    CHECK(flent_entry_data(ints, i16, sizeof i16, &needed) == FLENT_OK);
    CHECK(needed == 4 && i16[0] == -1 && i16[1] == 300);
    CHECK(flent_entry_data(ints, i16, 3, &needed) == FLENT_E_BUFFER);

    const flent_entry* table = flent_entry_find(root, 989, FLENT_KIND_BLK);
    int32_t kind = 0;
    CHECK(flent_entry_data(flent_entry_find(table, 793, FLENT_KIND_LNG), &kind, sizeof kind,
                           &needed) == FLENT_OK);
    CHECK(kind == 1);

    float f = 0;
    CHECK(flent_entry_data(flent_entry_find(root, 20, FLENT_KIND_ANY), &f, sizeof f, &needed) ==
          FLENT_OK);
    CHECK(f == 1.5f);

    char bytes[4];
    CHECK(flent_entry_data(flent_entry_find(root, 979, FLENT_KIND_STR), bytes, sizeof bytes,
                           &needed) == FLENT_OK);
    CHECK(needed == 3 && memcmp(bytes, "d\0x", 3) == 0);
    /* Asking for a blob also finds a string; a string is no blob. */
    CHECK(flent_entry_find(root, 979, FLENT_KIND_BSTR) != NULL);
    CHECK(flent_entry_find(root, 30, FLENT_KIND_STR) == NULL);
    CHECK(flent_entry_data(flent_entry_find(root, 30, FLENT_KIND_BSTR), bytes, sizeof bytes,
                           &needed) == FLENT_OK);
    CHECK(needed == 2 && bytes[0] == 1 && bytes[1] == 2);

    /* A list's members, walked like children. */
    const flent_entry* list = flent_entry_find(root, 41, FLENT_KIND_BLK_LST);
    const flent_entry* member = flent_entry_first_child(list);
    for (uint16_t want = 1; want <= 2; ++want) {
        CHECK(flent_entry_kind(member) == FLENT_KIND_BLK);
        CHECK(flent_entry_number(member, &number) == FLENT_OK && number == want);
        member = flent_entry_next(member);
    }
    CHECK(member == NULL);

    /* Functions asked about the wrong kind, or about nothing. */
    CHECK(flent_entry_data(root, bytes, sizeof bytes, &needed) == FLENT_E_KIND);
    CHECK(flent_entry_name(ints, name, sizeof name, &needed) == FLENT_E_KIND);
    CHECK(flent_entry_number(ints, &number) == FLENT_E_KIND);
    CHECK(flent_entry_user_bytes(ints, user) == FLENT_E_KIND);
    CHECK(flent_entry_first_child(ints) == NULL);
    CHECK(flent_entry_find(ints, 10, FLENT_KIND_ANY) == NULL);
    CHECK(flent_entry_find(root, 12345, FLENT_KIND_ANY) == NULL);
    CHECK(flent_entry_kind(NULL) == 0 && flent_entry_tag(NULL) == 0 &&
          flent_entry_count(NULL) == 0);
    CHECK(flent_entry_data(NULL, bytes, sizeof bytes, &needed) == FLENT_E_ARGUMENT);
    flent_diag diag;
    CHECK(flent_tree_diag(tree, 0, &diag) == FLENT_E_RANGE);
    flent_tree_free(tree);

    /* The same bytes from memory read alike. */
    tree = NULL;
    CHECK(flent_tree_read_memory(TREE_STREAM, sizeof TREE_STREAM, &tree) == FLENT_OK);
    CHECK(flent_entry_count(flent_tree_root(tree)) == 6);
    flent_tree_free(tree);
    flent_tree_free(NULL);
}

/* Reads a whole file into `buf`; its length, or -1. */
static long ReadFile(const char* path, unsigned char* buf, size_t size) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return -1;
    const size_t got = fread(buf, 1, size, f);
    fclose(f);
    return (long)got;
}

/* Walks two trees side by side: same tags, kinds, counts, data and names. */
static int SameTree(const flent_entry* a, const flent_entry* b) {
    if (flent_entry_tag(a) != flent_entry_tag(b) || flent_entry_kind(a) != flent_entry_kind(b) ||
        flent_entry_count(a) != flent_entry_count(b))
        return 0;
    unsigned char da[64], db[64];
    size_t na = 0, nb = 0;
    if (flent_entry_data(a, da, sizeof da, &na) == FLENT_OK) {
        if (flent_entry_data(b, db, sizeof db, &nb) != FLENT_OK || na != nb ||
            memcmp(da, db, na) != 0)
            return 0;
    }
    char sa[16], sb[16];
    if (flent_entry_name(a, sa, sizeof sa, NULL) == FLENT_OK) {
        if (flent_entry_name(b, sb, sizeof sb, NULL) != FLENT_OK || strcmp(sa, sb) != 0) return 0;
    }
    const flent_entry* ca = flent_entry_first_child(a);
    const flent_entry* cb = flent_entry_first_child(b);
    for (; ca != NULL && cb != NULL; ca = flent_entry_next(ca), cb = flent_entry_next(cb)) {
        if (!SameTree(ca, cb)) return 0;
    }
    return ca == NULL && cb == NULL;
}

/* The tags of the children of `block`, in order, against `tags[0..n)`. */
static int ChildTags(const flent_entry* block, const uint32_t* tags, size_t n) {
    const flent_entry* child = flent_entry_first_child(block);
    for (size_t i = 0; i < n; ++i, child = flent_entry_next(child)) {
        if (child == NULL || flent_entry_tag(child) != tags[i]) return 0;
    }
    return child == NULL;
}

/* The bytes of the root's child `tag` are `want[0..n)`. */
static int ChildBytes(const flent_entry* root, uint32_t tag, const char* want, size_t n) {
    char got[16];
    size_t needed = 0;
    return flent_entry_data(flent_entry_find(root, tag, FLENT_KIND_BSTR), got, sizeof got,
                            &needed) == FLENT_OK &&
           needed == n && memcmp(got, want, n) == 0;
}

static void TestCompleteRead(void) {
    /* What each way of reading keeps of the root; block 2 keeps its string. */
    static const struct {
        uint32_t flags;
        uint32_t tags[5];
        size_t count;
    } VIEWS[] = {
        {0, {12, 37, 316, 580, 2}, 5},
        {FLENT_READ_ROOT_MODE, {580, 2}, 2},
        {FLENT_READ_DEFER_BLOB, {12, 37, 316, 2}, 4},
        {FLENT_READ_AS_EXPORTS, {2}, 1},
    };
    static const uint32_t INNER[] = {12};
    for (size_t i = 0; i < sizeof VIEWS / sizeof VIEWS[0]; ++i) {
        for (int fromFile = 0; fromFile <= 1; ++fromFile) {
            flent_tree* tree = NULL;
            const flent_status status =
                fromFile ? flent_tree_read_file_ex("skipped.flent", VIEWS[i].flags, &tree)
                         : flent_tree_read_memory_ex(SKIPPED_STREAM, sizeof SKIPPED_STREAM,
                                                     VIEWS[i].flags, &tree);
            CHECK(status == FLENT_OK);
            CHECK(flent_tree_failed(tree) == 0 && flent_tree_diag_count(tree) == 0);
            const flent_entry* root = flent_tree_root(tree);
            if (!ChildTags(root, VIEWS[i].tags, VIEWS[i].count)) {
                fprintf(stderr, "flags %u from %s: other children\n", (unsigned)VIEWS[i].flags,
                        fromFile ? "a file" : "memory");
                ++failures;
            }
            CHECK(ChildTags(flent_entry_find(root, 2, FLENT_KIND_BLK), INNER, 1));
            flent_tree_free(tree);
        }
    }

    /* The plain reads are the complete ones: read, write back, read again. */
    flent_tree* tree = NULL;
    CHECK(flent_tree_read_file("skipped.flent", &tree) == FLENT_OK);
    const flent_entry* root = flent_tree_root(tree);
    CHECK(ChildTags(root, VIEWS[0].tags, VIEWS[0].count));
    CHECK(flent_entry_kind(flent_entry_find(root, 12, FLENT_KIND_ANY)) == FLENT_KIND_STR);
    CHECK(ChildBytes(root, 12, "abc", 3));
    CHECK(ChildBytes(root, 37, "\7\10", 2));
    CHECK(ChildBytes(root, 316, "\11", 1));
    CHECK(ChildBytes(root, 580, "xyz", 3));
    unsigned char bytes[sizeof SKIPPED_STREAM + 64];
    CHECK(flent_tree_write_file(tree, "skipped-0.flent", 0) == FLENT_OK);
    CHECK(ReadFile("skipped-0.flent", bytes, sizeof bytes) == (long)sizeof SKIPPED_STREAM);
    CHECK(memcmp(bytes, SKIPPED_STREAM, sizeof SKIPPED_STREAM) == 0);
    CHECK(flent_tree_write_file(tree, "skipped-2.flent", 2) == FLENT_OK);
    static const char* const written[] = {"skipped-0.flent", "skipped-2.flent"};
    for (size_t i = 0; i < 2; ++i) {
        flent_tree* back = NULL;
        CHECK(flent_tree_read_file(written[i], &back) == FLENT_OK);
        CHECK(flent_tree_diag_count(back) == 0);
        CHECK(SameTree(root, flent_tree_root(back)));
        flent_tree_free(back);
    }
    flent_tree_free(tree);
    tree = NULL;
    CHECK(flent_tree_read_memory(SKIPPED_STREAM, sizeof SKIPPED_STREAM, &tree) == FLENT_OK);
    CHECK(ChildTags(flent_tree_root(tree), VIEWS[0].tags, VIEWS[0].count));
    flent_tree_free(tree);

    /* Bits the library does not know are refused, with no tree. */
    static const uint32_t UNKNOWN[] = {8, 15, 0x80000000u};
    for (size_t i = 0; i < sizeof UNKNOWN / sizeof UNKNOWN[0]; ++i) {
        tree = (flent_tree*)1;
        CHECK(flent_tree_read_file_ex("skipped.flent", UNKNOWN[i], &tree) == FLENT_E_ARGUMENT);
        CHECK(tree == NULL);
        tree = (flent_tree*)1;
        CHECK(flent_tree_read_memory_ex(SKIPPED_STREAM, sizeof SKIPPED_STREAM, UNKNOWN[i], &tree) ==
              FLENT_E_ARGUMENT);
        CHECK(tree == NULL);
    }
    tree = (flent_tree*)1;
    CHECK(flent_tree_read_file_ex(NULL, 0, &tree) == FLENT_E_ARGUMENT && tree == NULL);
    CHECK(flent_tree_read_file_ex("skipped.flent", 0, NULL) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_read_memory_ex(SKIPPED_STREAM, sizeof SKIPPED_STREAM, 0, NULL) ==
          FLENT_E_ARGUMENT);
    tree = (flent_tree*)1;
    CHECK(flent_tree_read_memory_ex(NULL, 1, 0, &tree) == FLENT_E_ARGUMENT && tree == NULL);
}

/* Every function that reads a path refuses it at once with its "cannot
   open" answer: no tree, no sizes table, an empty text. */
static void CheckRefused(const char* path) {
    static const uint32_t FLAGS[] = {0, FLENT_READ_AS_EXPORTS};
    for (size_t i = 0; i < sizeof FLAGS / sizeof FLAGS[0]; ++i) {
        flent_tree* tree = (flent_tree*)1;
        CHECK(flent_tree_read_file_ex(path, FLAGS[i], &tree) == FLENT_E_OPEN);
        CHECK(tree == NULL);
    }
    flent_tree* tree = (flent_tree*)1;
    CHECK(flent_tree_read_file(path, &tree) == FLENT_E_OPEN);
    CHECK(tree == NULL);
    int32_t answer = 99;
    size_t needed = 0;
    char text[8] = "old";
    CHECK(flent_sizes_table(path, &answer, text, sizeof text, &needed) == FLENT_E_OPEN);
    CHECK(answer == -2 && needed == 1 && text[0] == '\0');
    answer = 99;
    strcpy(text, "old");
    CHECK(flent_sizes_data(path, &answer, text, sizeof text, &needed) == FLENT_E_OPEN);
    CHECK(answer == 0 && needed == 1 && text[0] == '\0');
}

#ifndef _WIN32
/* A FIFO that no one reads is not written: refused at once. */
static void CheckWriteRefused(const char* path) {
    flent_tree* tree = NULL;
    CHECK(flent_tree_read_file("tree.flent", &tree) == FLENT_OK);
    CHECK(flent_tree_write_file(tree, path, 0) == FLENT_E_OPEN);
    flent_tree_free(tree);
}

/* `check` in a child process that an alarm ends after five seconds, so that
   a call waiting on a FIFO fails the test instead of hanging it. */
static void InTime(void (*check)(const char* path), const char* path) {
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "cannot fork for %s\n", path);
        ++failures;
        return;
    }
    if (pid == 0) {
        alarm(5);
        failures = 0;
        check(path);
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status)) {
        fprintf(stderr, "%s: a call waited until signal %d ended it\n", path, WTERMSIG(status));
        ++failures;
    } else {
        CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}
#endif

static void TestNotRegularFiles(void) {
    CheckRefused("."); /* a directory */
#ifndef _WIN32
    InTime(CheckRefused, "/dev/null");
    remove("fifo.flent");
    if (mkfifo("fifo.flent", 0600) != 0) {
        fprintf(stderr, "cannot make a FIFO\n");
        ++failures;
        return;
    }
    InTime(CheckRefused, "fifo.flent");      /* no writer */
    InTime(CheckWriteRefused, "fifo.flent"); /* no reader */
    /* Opening both ends gives the FIFO a writer, with a stream's first bytes. */
    const int writer = open("fifo.flent", O_RDWR | O_NONBLOCK);
    CHECK(writer >= 0);
    if (writer >= 0) {
        CHECK(write(writer, SKIPPED_STREAM, 16) == 16);
        InTime(CheckRefused, "fifo.flent");
        close(writer);
    }
    remove("fifo.flent");
#endif
}

static void TestRootNotABlock(void) {
    for (int fromFile = 0; fromFile <= 1; ++fromFile) {
        flent_tree* tree = NULL;
        const flent_status status =
            fromFile ? flent_tree_read_file("no-block.flent", &tree)
                     : flent_tree_read_memory(NO_BLOCK_STREAM, sizeof NO_BLOCK_STREAM, &tree);
        CHECK(status == FLENT_E_NOT_STREAM);
        CHECK(tree != NULL);
        CHECK(flent_tree_root(tree) == NULL);
        CHECK(flent_tree_failed(tree) == 1);
        CHECK(flent_tree_variant(tree) == 0);
        CHECK(flent_tree_diag_count(tree) == 0); /* nothing was cut short */
        flent_tree_free(tree);
    }
}

/* Hands out a stream in pieces of 1, 2, 3, 5, 8, 13 bytes, over and over,
   and sometimes claims more than it was asked for. */
struct Pieces {
    const unsigned char* bytes;
    size_t size;
    size_t pos;
    unsigned step;
    unsigned calls;
    unsigned callsAfterEnd;
};

static size_t ReadPieces(void* user, void* buffer, size_t size) {
    static const size_t STEPS[] = {1, 2, 3, 5, 8, 13};
    struct Pieces* p = (struct Pieces*)user;
    ++p->calls;
    if (p->pos == p->size) {
        ++p->callsAfterEnd;
        return 0;
    }
    size_t n = STEPS[p->step++ % 6];
    if (n > size) n = size;
    if (n > p->size - p->pos) n = p->size - p->pos;
    memcpy(buffer, p->bytes + p->pos, n);
    p->pos += n;
    /* Every seventh call says it gave the whole request and more. */
    return p->calls % 7 == 0 && n == size ? size + 100 : n;
}

/* The same status, header, diagnostics and tree from memory and from a
   callback handing out the same bytes in small pieces. */
static void CheckCallbackLikeMemory(const unsigned char* bytes, size_t size, uint32_t flags) {
    flent_tree* mem = NULL;
    flent_tree* cb = NULL;
    struct Pieces pieces = {bytes, size, 0, 0, 0, 0};
    const flent_status a = flent_tree_read_memory_ex(bytes, size, flags, &mem);
    const flent_status b = flent_tree_read_callback(ReadPieces, &pieces, flags, &cb);
    CHECK(a == b);
    CHECK(pieces.callsAfterEnd <= 1);
    CHECK(flent_tree_failed(mem) == flent_tree_failed(cb));
    CHECK(flent_tree_max_severity(mem) == flent_tree_max_severity(cb));
    CHECK(flent_tree_refusal(mem) == flent_tree_refusal(cb));
    CHECK(flent_tree_variant(mem) == flent_tree_variant(cb));
    uint32_t wa[6] = {0}, wb[6] = {0};
    flent_tree_header(mem, wa);
    flent_tree_header(cb, wb);
    CHECK(memcmp(wa, wb, sizeof wa) == 0);
    CHECK(flent_tree_diag_count(mem) == flent_tree_diag_count(cb));
    for (size_t i = 0; i < flent_tree_diag_count(mem); ++i) {
        flent_diag da, db;
        CHECK(flent_tree_diag(mem, i, &da) == FLENT_OK && flent_tree_diag(cb, i, &db) == FLENT_OK);
        CHECK(da.severity == db.severity && da.code == db.code && da.arg1 == db.arg1 &&
              da.arg2 == db.arg2);
    }
    CHECK((flent_tree_root(mem) == NULL) == (flent_tree_root(cb) == NULL));
    if (flent_tree_root(mem) != NULL) CHECK(SameTree(flent_tree_root(mem), flent_tree_root(cb)));
    flent_tree_free(mem);
    flent_tree_free(cb);
}

static void TestCallbackRead(void) {
    static const struct {
        const unsigned char* bytes;
        size_t size;
    } STREAMS[] = {
        {TREE_STREAM, sizeof TREE_STREAM},         {SKIPPED_STREAM, sizeof SKIPPED_STREAM},
        {CUT_STREAM, sizeof CUT_STREAM},           {SHORT_STREAM, sizeof SHORT_STREAM},
        {NO_BLOCK_STREAM, sizeof NO_BLOCK_STREAM}, {REPEAT_STREAM, sizeof REPEAT_STREAM},
        {FOREIGN_STREAM, sizeof FOREIGN_STREAM},
    };
    static const uint32_t FLAGS[] = {0, FLENT_READ_ROOT_MODE, FLENT_READ_DEFER_BLOB,
                                     FLENT_READ_AS_EXPORTS};
    for (size_t i = 0; i < sizeof STREAMS / sizeof STREAMS[0]; ++i) {
        /* Whole, and cut after every byte. */
        for (size_t cut = 0; cut <= STREAMS[i].size; ++cut) {
            for (size_t f = 0; f < sizeof FLAGS / sizeof FLAGS[0]; ++f)
                CheckCallbackLikeMemory(STREAMS[i].bytes, cut, FLAGS[f]);
        }
    }

    /* The read stops at the root's end marker: what follows is not asked for. */
    unsigned char longer[sizeof TREE_STREAM + 5000];
    memcpy(longer, TREE_STREAM, sizeof TREE_STREAM);
    memset(longer + sizeof TREE_STREAM, 0xEE, 5000);
    struct Pieces pieces = {longer, sizeof longer, 0, 0, 0, 0};
    flent_tree* tree = NULL;
    CHECK(flent_tree_read_callback(ReadPieces, &pieces, 0, &tree) == FLENT_OK);
    CHECK(pieces.pos == sizeof TREE_STREAM);
    CHECK(flent_entry_count(flent_tree_root(tree)) == 6);
    flent_tree_free(tree);

    /* Arguments. */
    tree = (flent_tree*)1;
    CHECK(flent_tree_read_callback(NULL, &pieces, 0, &tree) == FLENT_E_ARGUMENT && tree == NULL);
    tree = (flent_tree*)1;
    CHECK(flent_tree_read_callback(ReadPieces, &pieces, 8, &tree) == FLENT_E_ARGUMENT &&
          tree == NULL);
    CHECK(flent_tree_read_callback(ReadPieces, &pieces, 0, NULL) == FLENT_E_ARGUMENT);
}

static void TestMaxSeverity(void) {
    static const struct {
        const char* path; /* NULL: from memory */
        const unsigned char* bytes;
        size_t size;
        int failed;
        uint16_t max;
        flent_diag first; /* message left out */
    } CASES[] = {
        {NULL, TREE_STREAM, sizeof TREE_STREAM, 0, 0, {0, 0, 0, 0, NULL}},
        {NULL, WARN_STREAM, sizeof WARN_STREAM, 0, FLENT_SEV_WARNING, {4, 1, 1, 0, NULL}},
        /* An error the read goes on after: not failed, but severity 16. */
        {NULL, REPEAT_STREAM, sizeof REPEAT_STREAM, 0, FLENT_SEV_ERROR, {16, 29, 3, 1, NULL}},
        /* Cut inside a word: a file hands over the byte that is there and
           the word is reported cut short; memory hands over none of it. */
        {"cut.flent", NULL, 0, 1, FLENT_SEV_ERROR, {16, 11, 1, 2, NULL}},
        {NULL, CUT_STREAM, sizeof CUT_STREAM, 1, 0, {0, 0, 0, 0, NULL}},
    };
    for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
        flent_tree* tree = NULL;
        CHECK((CASES[i].path != NULL
                   ? flent_tree_read_file(CASES[i].path, &tree)
                   : flent_tree_read_memory(CASES[i].bytes, CASES[i].size, &tree)) == FLENT_OK);
        CHECK(flent_tree_failed(tree) == CASES[i].failed);
        CHECK(flent_tree_max_severity(tree) == CASES[i].max);
        CHECK(flent_tree_diag_count(tree) == (CASES[i].max != 0 ? 1u : 0u));
        flent_diag d;
        memset(&d, 0, sizeof d);
        if (CASES[i].max != 0) {
            CHECK(flent_tree_diag(tree, 0, &d) == FLENT_OK);
            CHECK(d.severity == CASES[i].first.severity && d.code == CASES[i].first.code &&
                  d.arg1 == CASES[i].first.arg1 && d.arg2 == CASES[i].first.arg2);
        }
        flent_tree_free(tree);
    }
    /* A write takes the severity of its own diagnostics. */
    flent_tree* tree = NULL;
    CHECK(flent_tree_read_memory(REPEAT_STREAM, sizeof REPEAT_STREAM, &tree) == FLENT_OK);
    CHECK(flent_tree_write_file(tree, "repeat-0.flent", 0) == FLENT_OK);
    CHECK(flent_tree_max_severity(tree) == 0);
    flent_tree_free(tree);
    CHECK(flent_tree_max_severity(NULL) == 0);
}

/* Why a read found no root, for each way of failing. */
static void TestRefusals(void) {
    static const struct {
        const char* path; /* NULL: read `bytes` from memory */
        const unsigned char* bytes;
        size_t size;
        flent_status status;
        int refusal;
    } CASES[] = {
        {"no-such-file.flent", NULL, 0, FLENT_E_OPEN, FLENT_REFUSAL_NO_FILE},
        {"no-such-folder/x.flent", NULL, 0, FLENT_E_OPEN, FLENT_REFUSAL_NO_FILE},
        {".", NULL, 0, FLENT_E_OPEN, FLENT_REFUSAL_DIRECTORY},
#ifndef _WIN32
        {"/dev/null", NULL, 0, FLENT_E_OPEN, FLENT_REFUSAL_NOT_REGULAR},
#endif
        {"empty.flent", NULL, 0, FLENT_E_NOT_STREAM, FLENT_REFUSAL_EMPTY},
        {NULL, TREE_STREAM, 0, FLENT_E_NOT_STREAM, FLENT_REFUSAL_EMPTY},
        {"foreign.flent", NULL, 0, FLENT_E_NOT_STREAM, FLENT_REFUSAL_FOREIGN_MAGIC},
        {NULL, FOREIGN_STREAM, sizeof FOREIGN_STREAM, FLENT_E_NOT_STREAM,
         FLENT_REFUSAL_FOREIGN_MAGIC},
        {"short.flent", NULL, 0, FLENT_E_NOT_STREAM, FLENT_REFUSAL_SHORT},
        {NULL, SHORT_STREAM, 3, FLENT_E_NOT_STREAM, FLENT_REFUSAL_SHORT},
        {NULL, TREE_STREAM, 29, FLENT_E_NOT_STREAM, FLENT_REFUSAL_SHORT},
        {"no-block.flent", NULL, 0, FLENT_E_NOT_STREAM, FLENT_REFUSAL_NOT_A_BLOCK},
        {NULL, NO_BLOCK_STREAM, sizeof NO_BLOCK_STREAM, FLENT_E_NOT_STREAM,
         FLENT_REFUSAL_NOT_A_BLOCK},
        {"tree.flent", NULL, 0, FLENT_OK, FLENT_REFUSAL_NONE},
    };
    for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
        flent_tree* tree = NULL;
        const flent_status status =
            CASES[i].path != NULL
                ? flent_tree_read_file_ex(CASES[i].path, FLENT_READ_TREE_ALWAYS, &tree)
                : flent_tree_read_memory_ex(CASES[i].bytes, CASES[i].size, FLENT_READ_TREE_ALWAYS,
                                            &tree);
        if (status != CASES[i].status || flent_tree_refusal(tree) != CASES[i].refusal) {
            fprintf(stderr, "case %u: status %d, refusal %d\n", (unsigned)i, status,
                    flent_tree_refusal(tree));
            ++failures;
        }
        CHECK(tree != NULL);
        if (status != FLENT_OK) CHECK(flent_tree_root(tree) == NULL && flent_tree_failed(tree));
        if (status == FLENT_E_OPEN) {
            CHECK(flent_tree_variant(tree) == 0xFFFF && flent_tree_diag_count(tree) == 0);
            uint32_t words[6] = {1, 1, 1, 1, 1, 1};
            static const uint32_t ZEROS[6] = {0};
            CHECK(flent_tree_header(tree, words) == FLENT_OK &&
                  memcmp(words, ZEROS, sizeof words) == 0);
            /* Without the flag, no tree as ever. */
            flent_tree* none = (flent_tree*)1;
            CHECK(flent_tree_read_file_ex(CASES[i].path, 0, &none) == FLENT_E_OPEN && none == NULL);
        }
        flent_tree_free(tree);
    }

    static const struct {
        int refusal;
        const char* text;
    } TEXTS[] = {
        {FLENT_REFUSAL_NONE, "not refused"},
        {FLENT_REFUSAL_NO_FILE, "no such file"},
        {FLENT_REFUSAL_NO_ACCESS, "permission denied"},
        {FLENT_REFUSAL_DIRECTORY, "a directory"},
        {FLENT_REFUSAL_NOT_REGULAR, "not a regular file (a FIFO, socket or device)"},
        {FLENT_REFUSAL_OPEN_FAILED, "the system refused to open it"},
        {FLENT_REFUSAL_EMPTY, "an empty file"},
        {FLENT_REFUSAL_FOREIGN_MAGIC, "no magic word of an entry stream"},
        {FLENT_REFUSAL_SHORT, "cut short inside the header"},
        {FLENT_REFUSAL_NOT_A_BLOCK, "the root's opening word opens no block"},
        {10, "unknown refusal"},
        {-1, "unknown refusal"},
    };
    for (size_t i = 0; i < sizeof TEXTS / sizeof TEXTS[0]; ++i)
        CHECK(strcmp(flent_refusal_text(TEXTS[i].refusal), TEXTS[i].text) == 0);
    CHECK(flent_tree_refusal(NULL) == FLENT_REFUSAL_NONE);
}

/* The sizes questions over bytes answer as over a file holding them. */
static void TestSizesFromMemory(void) {
    static const struct {
        const char* path;
        const unsigned char* bytes;
        size_t size;
    } CASES[] = {
        {"tree.flent", TREE_STREAM, sizeof TREE_STREAM},
        {"cut.flent", CUT_STREAM, sizeof CUT_STREAM},
        {"short.flent", SHORT_STREAM, sizeof SHORT_STREAM},
        {"empty.flent", TREE_STREAM, 0},
        {"foreign.flent", FOREIGN_STREAM, sizeof FOREIGN_STREAM},
    };
    for (size_t i = 0; i < sizeof CASES / sizeof CASES[0]; ++i) {
        int32_t fa = 1, ma = 2;
        char ft[16] = "f", mt[16] = "m";
        size_t fn = 0, mn = 1;
        CHECK(flent_sizes_table(CASES[i].path, &fa, ft, sizeof ft, &fn) ==
              flent_sizes_table_memory(CASES[i].bytes, CASES[i].size, &ma, mt, sizeof mt, &mn));
        CHECK(fa == ma && fn == mn && strcmp(ft, mt) == 0);
        fa = 1, ma = 2, fn = 0, mn = 1;
        strcpy(ft, "f");
        strcpy(mt, "m");
        CHECK(flent_sizes_data(CASES[i].path, &fa, ft, sizeof ft, &fn) ==
              flent_sizes_data_memory(CASES[i].bytes, CASES[i].size, &ma, mt, sizeof mt, &mn));
        CHECK(fa == ma && fn == mn && strcmp(ft, mt) == 0);
    }
    int32_t answer = 0;
    size_t needed = 0;
    char text[8];
    CHECK(flent_sizes_table_memory(TREE_STREAM, sizeof TREE_STREAM, &answer, text, sizeof text,
                                   &needed) == FLENT_OK);
    CHECK(answer == 4 && needed == 5 && strcmp(text, "rows") == 0);
    CHECK(flent_sizes_data_memory(TREE_STREAM, sizeof TREE_STREAM, &answer, text, sizeof text,
                                  &needed) == FLENT_OK);
    CHECK(answer == 3 && needed == 2 && strcmp(text, "d") == 0);
    CHECK(flent_sizes_table_memory(TREE_STREAM, sizeof TREE_STREAM, &answer, NULL, 0, &needed) ==
          FLENT_OK);
    CHECK(needed == 5);
    answer = 99;
    CHECK(flent_sizes_table_memory(NULL, 1, &answer, text, sizeof text, &needed) ==
          FLENT_E_ARGUMENT);
    CHECK(answer == -2 && text[0] == '\0');
    answer = 99;
    CHECK(flent_sizes_data_memory(NULL, 1, &answer, text, sizeof text, &needed) ==
          FLENT_E_ARGUMENT);
    CHECK(answer == 0 && text[0] == '\0');
}

static void TestWrite(void) {
    flent_tree* tree = NULL;
    CHECK(flent_tree_read_file("tree.flent", &tree) == FLENT_OK);
    unsigned char bytes[sizeof TREE_STREAM + 64];

    /* In its own variant the hand-written stream comes back byte for byte. */
    uint64_t size = 0;
    CHECK(flent_tree_encoded_size(tree, 0, &size) == FLENT_OK);
    CHECK(size == sizeof TREE_STREAM);
    CHECK(flent_tree_write_file(tree, "written-0.flent", 0) == FLENT_OK);
    CHECK(ReadFile("written-0.flent", bytes, sizeof bytes) == (long)sizeof TREE_STREAM);
    CHECK(memcmp(bytes, TREE_STREAM, sizeof TREE_STREAM) == 0);
    CHECK(flent_tree_diag_count(tree) == 0);

    /* The wider variants read back as the same tree, as long as measured. */
    static const char* const names[] = {"written-1.flent", "written-2.flent"};
    for (uint16_t variant = 1; variant <= 2; ++variant) {
        const char* name = names[variant - 1];
        CHECK(flent_tree_encoded_size(tree, variant, &size) == FLENT_OK);
        CHECK(flent_tree_write_file(tree, name, variant) == FLENT_OK);
        CHECK(ReadFile(name, bytes, sizeof bytes) == (long)size);
        CHECK(bytes[0] == 0xDC + variant && bytes[1] == 0x54);
        flent_tree* back = NULL;
        CHECK(flent_tree_read_file(name, &back) == FLENT_OK);
        CHECK(flent_tree_variant(back) == variant);
        CHECK(flent_tree_diag_count(back) == 0);
        CHECK(SameTree(flent_tree_root(tree), flent_tree_root(back)));
        flent_tree_free(back);
    }

    /* Refused before anything is written. */
    remove("never.flent");
    CHECK(flent_tree_write_file(tree, "never.flent", 3) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_write_file(tree, NULL, 0) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_write_file(NULL, "never.flent", 0) == FLENT_E_ARGUMENT);
    CHECK(ReadFile("never.flent", bytes, sizeof bytes) == -1);
    CHECK(flent_tree_write_file(tree, "no-such-folder/x.flent", 0) == FLENT_E_OPEN);
    CHECK(flent_tree_encoded_size(tree, 3, &size) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_encoded_size(tree, 0, NULL) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_encoded_size(NULL, 0, &size) == FLENT_E_ARGUMENT);
    flent_tree_free(tree);

    /* A tree without a root has nothing to write. */
    tree = NULL;
    CHECK(flent_tree_read_file("short.flent", &tree) == FLENT_E_NOT_STREAM);
    CHECK(flent_tree_write_file(tree, "never.flent", 0) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_encoded_size(tree, 0, &size) == FLENT_E_ARGUMENT);
    flent_tree_free(tree);
}

static void CheckDiag(const flent_tree* tree, size_t index, uint16_t severity, uint16_t code,
                      uint16_t arg1, uint16_t arg2, const char* message) {
    flent_diag d;
    memset(&d, 0, sizeof d);
    CHECK(flent_tree_diag(tree, index, &d) == FLENT_OK);
    CHECK(d.severity == severity && d.code == code && d.arg1 == arg1 && d.arg2 == arg2);
    CHECK(d.message != NULL && strcmp(d.message, message) == 0);
}

static void TestDamaged(void) {
    /* Cut inside the root's first child word: what was read stays. */
    flent_tree* tree = NULL;
    CHECK(flent_tree_read_file("cut.flent", &tree) == FLENT_OK);
    CHECK(flent_tree_failed(tree) == 1);
    CHECK(flent_entry_count(flent_tree_root(tree)) == 0);
    CHECK(flent_tree_diag_count(tree) == 1);
    CheckDiag(tree, 0, FLENT_SEV_ERROR, 11, 1, 2, "16-bit word or header word cut short");
    /* Raised where the file ended: after the one byte of the word. */
    uint64_t offset = 0;
    CHECK(flent_tree_diag_offset(tree, 0, &offset) == FLENT_OK && offset == sizeof CUT_STREAM);
    CHECK(flent_tree_diag_offset(tree, 1, &offset) == FLENT_E_RANGE);
    CHECK(flent_tree_diag_offset(tree, 0, NULL) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_diag_offset(NULL, 0, &offset) == FLENT_E_ARGUMENT);
    flent_tree_free(tree);

    /* Cut inside the header: a tree without a root, with the diagnostic. */
    tree = NULL;
    CHECK(flent_tree_read_file("short.flent", &tree) == FLENT_E_NOT_STREAM);
    CHECK(tree != NULL);
    CHECK(flent_tree_root(tree) == NULL);
    CHECK(flent_tree_failed(tree) == 1);
    CHECK(flent_tree_diag_count(tree) == 1);
    CheckDiag(tree, 0, FLENT_SEV_ERROR, 12, 0, 2,
              "32-bit word, header word or count word cut short");
    flent_tree_free(tree);

    /* Fewer bytes than the magic word: variant 0xFFFF, nothing else read. */
    tree = NULL;
    CHECK(flent_tree_read_memory(SHORT_STREAM, 3, &tree) == FLENT_E_NOT_STREAM);
    CHECK(flent_tree_variant(tree) == 0xFFFF);
    flent_tree_free(tree);

    /* No tree comes back for the other failures. */
    tree = (flent_tree*)1;
    CHECK(flent_tree_read_file("no-such-file.flent", &tree) == FLENT_E_OPEN);
    CHECK(tree == NULL);
    tree = (flent_tree*)1;
    CHECK(flent_tree_read_file(NULL, &tree) == FLENT_E_ARGUMENT);
    CHECK(tree == NULL);
    CHECK(flent_tree_read_file("tree.flent", NULL) == FLENT_E_ARGUMENT);
    tree = (flent_tree*)1;
    CHECK(flent_tree_read_memory(NULL, 4, &tree) == FLENT_E_ARGUMENT);
    CHECK(tree == NULL);

    /* A null tree answers emptily. */
    uint32_t words[6];
    flent_diag d;
    CHECK(flent_tree_root(NULL) == NULL && flent_tree_failed(NULL) == 0);
    CHECK(flent_tree_variant(NULL) == 0 && flent_tree_diag_count(NULL) == 0);
    CHECK(flent_tree_header(NULL, words) == FLENT_E_ARGUMENT);
    CHECK(flent_tree_diag(NULL, 0, &d) == FLENT_E_ARGUMENT);
}

/* A root holding a 16-bit integer array of no elements (16-bit count 0):
 * the write leaves it out, and the size is the bytes written (32, 34, 36),
 * not the format's own count (34, 37, 40). */
static const unsigned char EMPTY_ARRAY_STREAM[] = {
    0xDC, 0x54, 0xEF, 0x12, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 0,
    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0x01, 0x04, 0x05, 0x60, 0, 0, 0, 0};

static void TestWrittenSize(void) {
    flent_tree* tree = NULL;
    CHECK(flent_tree_read_memory(EMPTY_ARRAY_STREAM, sizeof EMPTY_ARRAY_STREAM, &tree) == FLENT_OK);
    static const char* const names[] = {"empty-0.flent", "empty-1.flent", "empty-2.flent"};
    unsigned char bytes[64];
    for (uint16_t variant = 0; variant <= 2; ++variant) {
        uint64_t size = 0;
        CHECK(flent_tree_encoded_size(tree, variant, &size) == FLENT_OK);
        CHECK(size == 32u + 2u * variant);
        CHECK(flent_tree_write_file(tree, names[variant], variant) == FLENT_OK);
        CHECK(ReadFile(names[variant], bytes, sizeof bytes) == (long)size);
    }
    flent_tree_free(tree);
}
/* A write that fails halfway leaves the file that stood at the path as it
 * was, and no new file beside it; one that succeeds replaces it whole. */
static void TestFailedWriteKeepsTheFile(void) {
#ifndef _WIN32
    static const char OLD[] = "the file that stood here";
    CHECK(WriteFile("keep.flent", (const unsigned char*)OLD, sizeof OLD));
    flent_tree* tree = NULL;
    const flent_entry* added = NULL;
    CHECK(flent_tree_new(1, NULL, 0, &tree) == FLENT_OK);
    static char text[4000];
    memset(text, 'x', sizeof text);
    CHECK(flent_block_append_string(tree, flent_tree_root(tree), 5, text, sizeof text, &added) ==
          FLENT_OK);

    /* Files of this process may hold no more than 1 KiB for a while. */
    struct rlimit old;
    CHECK(getrlimit(RLIMIT_FSIZE, &old) == 0);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    CHECK(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const flent_status status = flent_tree_write_file(tree, "keep.flent", 0);
    CHECK(setrlimit(RLIMIT_FSIZE, &old) == 0);
    signal(SIGXFSZ, oldHandler);
    CHECK(status == FLENT_E_WRITE);

    unsigned char bytes[sizeof text + 64];
    CHECK(ReadFile("keep.flent", bytes, sizeof bytes) == (long)sizeof OLD);
    CHECK(memcmp(bytes, OLD, sizeof OLD) == 0);
    DIR* dir = opendir(".");
    CHECK(dir != NULL);
    if (dir != NULL) {
        const struct dirent* e;
        while ((e = readdir(dir)) != NULL)
            CHECK(strncmp(e->d_name, ".keep.flent.", 12) != 0);
        closedir(dir);
    }

    CHECK(flent_tree_write_file(tree, "keep.flent", 0) == FLENT_OK);
    uint64_t size = 0;
    CHECK(flent_tree_encoded_size(tree, 0, &size) == FLENT_OK);
    CHECK(ReadFile("keep.flent", bytes, sizeof bytes) == (long)size);
    flent_tree_free(tree);
#endif
}

int main(void) {
    if (!WriteFile("tree.flent", TREE_STREAM, sizeof TREE_STREAM) ||
        !WriteFile("cut.flent", CUT_STREAM, sizeof CUT_STREAM) ||
        !WriteFile("short.flent", SHORT_STREAM, sizeof SHORT_STREAM) ||
        !WriteFile("skipped.flent", SKIPPED_STREAM, sizeof SKIPPED_STREAM) ||
        !WriteFile("no-block.flent", NO_BLOCK_STREAM, sizeof NO_BLOCK_STREAM) ||
        !WriteFile("empty.flent", TREE_STREAM, 0) ||
        !WriteFile("foreign.flent", FOREIGN_STREAM, sizeof FOREIGN_STREAM)) {
        fprintf(stderr, "cannot write the test files in the current directory\n");
        return 2;
    }
    remove("no-such-file.flent");
    TestVersion();
    TestSizes();
    TestTree();
    TestDamaged();
    TestWrite();
    TestWrittenSize();
    TestCompleteRead();
    TestNotRegularFiles();
    TestRootNotABlock();
    TestCallbackRead();
    TestMaxSeverity();
    TestRefusals();
    TestSizesFromMemory();
    TestFailedWriteKeepsTheFile();
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
