/* SPDX-License-Identifier: Apache-2.0 */
/*
 * flent's C interface (libflent.so, flent.dll): read entry-stream files into
 * trees, walk them, write them back, and ask a file for its sizes table.
 * Compiles as C99 and as C++; no C++ type and no exception crosses it, so any
 * language that can call C can use it (C#, Python ctypes, Rust, Go, ...).
 *
 *   flent_tree* tree = NULL;
 *   if (flent_tree_read_file("table.flent", &tree) == FLENT_OK)
 *       printf("root tag %u\n", (unsigned)flent_entry_tag(flent_tree_root(tree)));
 *   flent_tree_free(tree);
 *
 * Rules for every function:
 * - Memory: the library never frees what the caller passes in and never
 *   hands out storage the caller must free with anything but the matching
 *   *_free function. A tree is the only object it allocates for the caller.
 * - Results are copied into buffers the caller owns. A function that fills a
 *   buffer takes its address and size in bytes and stores the number of bytes
 *   the whole result needs in *needed (when `needed` is not NULL). A NULL
 *   buffer with size 0 asks for that number only and gives FLENT_OK (a NULL
 *   buffer with another size gives FLENT_E_ARGUMENT). A buffer too small
 *   gives FLENT_E_BUFFER and is left untouched. Texts are written
 *   with a terminating zero byte, which *needed counts.
 * - Entries are borrowed: a `const flent_entry*` stays valid while its tree
 *   lives and must not be used after flent_tree_free, nor after
 *   flent_entry_remove has taken it or an entry above it out of the tree.
 * - A NULL handle where a handle is needed gives FLENT_E_ARGUMENT, or the
 *   documented empty answer for functions that return a value.
 * - Threads: the library keeps no shared state. Different trees may be
 *   read, walked, written and freed on different threads at once; one tree
 *   is used by one thread at a time.
 */
#ifndef FLENT_FLENT_C_H
#define FLENT_FLENT_C_H

#include <stddef.h>
#include <stdint.h>

/* The library's build marks the exported functions; users need nothing. */
#ifndef FLENT_C_API
#define FLENT_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version this header belongs to; flent_version() tells the library's. */
#define FLENT_C_VERSION_MAJOR 0
#define FLENT_C_VERSION_MINOR 2
#define FLENT_C_VERSION_PATCH 0

/* Results of the functions that can fail. */
typedef int flent_status;
enum {
    FLENT_OK = 0,
    FLENT_E_ARGUMENT = 1,   /* a NULL handle or pointer, or a value out of range */
    FLENT_E_OPEN = 2,       /* the file cannot be opened */
    FLENT_E_NOT_STREAM = 3, /* shorter than its header, or the root is not a block */
    FLENT_E_NO_MEMORY = 4,  /* storage could not be had */
    FLENT_E_KIND = 5,       /* the entry is not of a kind the function answers for */
    FLENT_E_RANGE = 6,      /* an index past the last item */
    FLENT_E_BUFFER = 7,     /* the caller's buffer is too small: see *needed */
    FLENT_E_WRITE = 8,      /* the file could not be written in full */
    FLENT_E_CUT = 9         /* written, but an entry too long for its field was cut */
};

/* Entry kinds, as flent_entry_kind() reports them. */
enum {
    FLENT_KIND_ANY = 0,     /* only as an argument of flent_entry_find */
    FLENT_KIND_INT = 1,     /* 16-bit signed integers */
    FLENT_KIND_FLT = 2,     /* 32-bit floats */
    FLENT_KIND_STR = 3,     /* a string */
    FLENT_KIND_LNG = 4,     /* 32-bit signed integers */
    FLENT_KIND_BLK = 5,     /* a block: children, a name, a number, eight user bytes */
    FLENT_KIND_BLK_LST = 6, /* a list of blocks */
    FLENT_KIND_BSTR = 7,    /* a blob (byte string) */
    FLENT_KIND_DBL = 8      /* 64-bit doubles */
};

/* Severities of diagnostics. */
enum { FLENT_SEV_WARNING = 4, FLENT_SEV_SKIPPED = 8, FLENT_SEV_ERROR = 16 };

/* A tree read from a stream, with the header words and the diagnostics. */
typedef struct flent_tree flent_tree;
/* One entry of a tree (a block, a list, an array, a string or a blob). */
typedef struct flent_entry flent_entry;

/* One diagnostic of a read. `message` is a static text of the library. */
typedef struct flent_diag {
    uint16_t severity; /* FLENT_SEV_* */
    uint16_t code;
    uint16_t arg1; /* usually the tag of the entry concerned */
    uint16_t arg2;
    const char* message;
} flent_diag;

/* ---- version ---- */

/* The library's version as (major << 16) | (minor << 8) | patch. */
FLENT_C_API uint32_t flent_version(void);
/* The library's version as text, e.g. "0.2.0"; a static string. */
FLENT_C_API const char* flent_version_string(void);
/* A short English text for a status; a static string ("unknown status" for
   numbers that are none). */
FLENT_C_API const char* flent_status_text(flent_status status);

/* ---- the sizes table of a file, or of bytes ----
 * The same answers as the sizes-table library's GetSizesTableLength and
 * GetSizesTableDataLength, without any state kept between calls.
 *
 * flent_sizes_table: *answer (may be NULL) receives -2 when the file holds no
 * sizes table, the text's length for a table of kind 1 and the table's kind
 * otherwise. The table's text, up to its first zero byte, goes into `text`.
 * flent_sizes_data: *answer receives 0 when there is no sizes-table data,
 * else its stored length; the data up to its first zero byte goes into `data`.
 *
 * FLENT_E_OPEN or FLENT_E_NOT_STREAM: nothing was found (*answer is -2 or 0,
 * the text empty). FLENT_E_OPEN also comes at once, without reading, for a
 * path that is not a regular file: a directory, a FIFO (never waited for), a
 * socket or a device such as /dev/null. A stream damaged after its header
 * gives FLENT_OK with what was read before the damage. */
FLENT_C_API flent_status flent_sizes_table(const char* path, int32_t* answer, char* text,
                                           size_t text_size, size_t* needed);
FLENT_C_API flent_status flent_sizes_data(const char* path, int32_t* answer, char* data,
                                          size_t data_size, size_t* needed);
/* flent_sizes_table and flent_sizes_data over `size` bytes at `bytes`: the
 * answers the functions above give for a file holding those bytes, also
 * where the stream is damaged (the bytes are copied into a temporary file,
 * which is removed again, since only a file reads as the library does; see
 * flent_tree_read_memory). FLENT_E_ARGUMENT for NULL bytes with a size,
 * FLENT_E_OPEN when no temporary file can be made. */
FLENT_C_API flent_status flent_sizes_table_memory(const void* bytes, size_t size, int32_t* answer,
                                                  char* text, size_t text_size, size_t* needed);
FLENT_C_API flent_status flent_sizes_data_memory(const void* bytes, size_t size, int32_t* answer,
                                                 char* data, size_t data_size, size_t* needed);

/* ---- reading ----
 * Reads the whole stream into a new tree and stores it in *tree. The low half
 * of the magic word names the layout variant (0x54DC, 0x54DD, 0x54DE for 0, 1,
 * 2; any other value reads as variant 0). The tree holds every entry the
 * stream holds (the *_ex reads can leave some out on request).
 *
 * FLENT_OK: the header and the root block were read; the read may still have
 * stopped early, see flent_tree_failed and the diagnostics.
 * FLENT_E_NOT_STREAM: *tree receives a tree without a root that holds the
 * diagnostics of the failed header read; flent_tree_refusal tells why.
 * Either way the caller frees the tree with flent_tree_free. On every other
 * status *tree is set to NULL (but see FLENT_READ_TREE_ALWAYS).
 * FLENT_E_OPEN: the file cannot be opened, or it is not a regular file: a
 * directory, a FIFO (with or without a writer: never waited for), a socket
 * or a device such as /dev/null is refused at once, without reading. */
FLENT_C_API flent_status flent_tree_read_file(const char* path, flent_tree** tree);
/* Like flent_tree_read_file over `size` bytes at `bytes`, which are copied
 * (the caller keeps them). Streams of 4 GiB or more give FLENT_E_ARGUMENT.
 * Where the bytes end inside an entry, a memory read differs from a file
 * read of the same bytes: memory hands a read all it asks for or nothing,
 * so the read stops before the cut entry without a diagnostic, where a file
 * hands over the bytes that are there and the reader keeps them (integers
 * and text that arrived) and reports the entry cut short. Such a tree can
 * hold less, and answer another sizes table, than one read from a file;
 * flent_sizes_table_memory answers as the file does. */
FLENT_C_API flent_status flent_tree_read_memory(const void* bytes, size_t size, flent_tree** tree);

/* Bits of the `flags` of the *_ex reads; 0 reads completely, as the functions
 * above do. The sizes-table library reads with FLENT_READ_AS_EXPORTS, which
 * leaves out entries it never looks at; a tree read so and written back lacks
 * them. */
enum {
    /* The root block's own strings and blobs with tags 12, 37 and 316 are
       passed over (those of nested blocks are kept). */
    FLENT_READ_ROOT_MODE = 1,
    /* The first blob with tag 580 in the stream, at any depth, is passed
       over. */
    FLENT_READ_DEFER_BLOB = 2,
    /* Both: the tree the sizes-table library searches. */
    FLENT_READ_AS_EXPORTS = 3,
    /* FLENT_E_OPEN also stores a tree in *tree: one without a root (variant
       0xFFFF, failed, no diagnostics) that flent_tree_refusal asks why. */
    FLENT_READ_TREE_ALWAYS = 4
};
/* flent_tree_read_file and flent_tree_read_memory with FLENT_READ_* bits in
   `flags`; any other bit gives FLENT_E_ARGUMENT (and *tree NULL). */
FLENT_C_API flent_status flent_tree_read_file_ex(const char* path, uint32_t flags,
                                                 flent_tree** tree);
FLENT_C_API flent_status flent_tree_read_memory_ex(const void* bytes, size_t size, uint32_t flags,
                                                   flent_tree** tree);

/* A caller's source of stream bytes (a socket, an object-store download, a
 * decompressor): copies up to `size` bytes to `buffer` and returns how many.
 * It may hand over fewer than asked at any call (the library asks again);
 * 0 means the stream has ended, after which it is not called again. A value
 * above `size` counts as `size`. */
typedef size_t (*flent_read_fn)(void* user, void* buffer, size_t size);
/* Reads a stream from `read` (called with `user`, on this thread only and
 * never after this function returns) into a new tree: the status, the tree
 * and the diagnostics are those flent_tree_read_memory_ex gives for memory
 * holding the same bytes. The stream is read once, front to back, and no
 * further than the root's end marker; what the flags pass over is read and
 * dropped. FLENT_E_ARGUMENT for a NULL `read` or `tree` or an unknown flag. */
FLENT_C_API flent_status flent_tree_read_callback(flent_read_fn read, void* user, uint32_t flags,
                                                  flent_tree** tree);

/* Why a read gave no root block: the answers of flent_tree_refusal. */
enum {
    FLENT_REFUSAL_NONE = 0,          /* the tree has a root (or no tree) */
    FLENT_REFUSAL_NO_FILE = 1,       /* FLENT_E_OPEN: nothing at the path */
    FLENT_REFUSAL_NO_ACCESS = 2,     /* FLENT_E_OPEN: the file may not be read */
    FLENT_REFUSAL_DIRECTORY = 3,     /* FLENT_E_OPEN: a directory */
    FLENT_REFUSAL_NOT_REGULAR = 4,   /* FLENT_E_OPEN: a FIFO, socket or device */
    FLENT_REFUSAL_OPEN_FAILED = 5,   /* FLENT_E_OPEN: another reason of the system */
    FLENT_REFUSAL_EMPTY = 6,         /* FLENT_E_NOT_STREAM: no byte at all */
    FLENT_REFUSAL_FOREIGN_MAGIC = 7, /* FLENT_E_NOT_STREAM: the first word is none
                                        of 0x12EF54DC, ...DD, ...DE */
    FLENT_REFUSAL_SHORT = 8,         /* FLENT_E_NOT_STREAM: it ends inside the
                                        header or the root's opening word */
    FLENT_REFUSAL_NOT_A_BLOCK = 9    /* FLENT_E_NOT_STREAM: the root's opening
                                        word opens no block */
};
/* FLENT_REFUSAL_* for a tree without a root; 0 for a tree with one and for
   NULL. A foreign magic word is named first, since the rest of such a file
   was read as variant 0 and says little. */
FLENT_C_API int flent_tree_refusal(const flent_tree* tree);
/* A short English text for a FLENT_REFUSAL_* value, e.g. "a directory"; a
   static string ("unknown refusal" for numbers that are none). */
FLENT_C_API const char* flent_refusal_text(int refusal);

/* Frees a tree with all its entries; NULL is allowed. */
FLENT_C_API void flent_tree_free(flent_tree* tree);

/* The root block, or NULL for a tree without one (or a NULL tree). */
FLENT_C_API const flent_entry* flent_tree_root(const flent_tree* tree);
/* 1 when the read stopped at a failure (the tree holds what came before it),
   0 otherwise and for a NULL tree. An error the reader goes on after (such
   as a tag repeated in a block, code 29) leaves it 0: see
   flent_tree_max_severity. */
FLENT_C_API int flent_tree_failed(const flent_tree* tree);
/* The highest severity among the diagnostics of the read (or of the last
   write), FLENT_SEV_*, also of those it had no storage to keep; 0 when
   there were none and for a NULL tree. FLENT_SEV_ERROR or more means the
   tree is not the whole of what was stored. */
FLENT_C_API uint16_t flent_tree_max_severity(const flent_tree* tree);
/* The layout variant taken from the magic word: 0, 1, 2, or another number
   (0xFFFF for a stream shorter than the magic word) that reads as 0. */
FLENT_C_API uint16_t flent_tree_variant(const flent_tree* tree);
/* The six 32-bit header words; the third is the array key. */
FLENT_C_API flent_status flent_tree_header(const flent_tree* tree, uint32_t words[6]);
/* The number of diagnostics of the read; 0 for a NULL tree. */
FLENT_C_API size_t flent_tree_diag_count(const flent_tree* tree);
/* Diagnostic number `index` (from 0, in the order they were raised). */
FLENT_C_API flent_status flent_tree_diag(const flent_tree* tree, size_t index, flent_diag* diag);
/* The byte offset in the stream at which diagnostic `index` was raised (the
   bytes read or written before it), FLENT_OFFSET_UNKNOWN when it could not be
   told. A function of its own, so that flent_diag keeps its size. */
#define FLENT_OFFSET_UNKNOWN UINT64_MAX
FLENT_C_API flent_status flent_tree_diag_offset(const flent_tree* tree, size_t index,
                                                uint64_t* offset);

/* ---- writing ----
 * Writes the tree to the file at `path` as a stream in layout variant
 * `variant` (0, 1 or 2) with the tree's six header
 * words; the third, the array key, also scrambles the floating-point data as
 * the format wants (the tree keeps its plain values).
 *
 * Writing changes the tree where it does not fit the variant: an array count
 * or a string or blob length too long for its field is cut to the bits the
 * field holds (so 2^24 doubles under a tag other than 288 become none), in
 * the tree too, and the result is FLENT_E_CUT; the file then holds the cut
 * entries. Blocks nested deeper than a read tree can be are not written
 * (FLENT_E_WRITE).
 * Afterwards the tree's diagnostics are those of this write, not of the read.
 *
 * A failed write costs nothing that stood at `path`: the stream goes to a new
 * file beside it (in the same directory, with the permissions of the file it
 * replaces, or those of any new file), which is synced and moved over `path`
 * only when complete, and removed otherwise. A symbolic link to a file stays
 * a link: the file it names is replaced. What is not a regular file (a
 * device, a FIFO, a link to one, anything under /dev or /proc) is written in
 * place and never removed.
 *
 * What the format has no words for is left out: an array of no elements and
 * a list of no members are not written and do not read back; a blob that
 * only reserves room writes its length and reads back as that many zero
 * bytes. Everything else reads back as the tree holds it.
 *
 * FLENT_E_ARGUMENT: a NULL tree or path, a tree without a root, or another
 * variant; nothing is written. FLENT_E_OPEN: the file cannot be created
 * (nor a new one beside it), `path` is a directory, or it is a FIFO that no
 * one reads (refused at once, never waited on).
 * FLENT_E_WRITE: writing failed: a write or the close was refused, or the
 * write recorded an error (severity FLENT_SEV_ERROR) other than a cut entry
 * (code 44), whatever else went well; what stood at `path` is as it was
 * (written in place: incomplete). FLENT_E_CUT:
 * cut entries (code 44, one diagnostic each) were the write's only errors. */
FLENT_C_API flent_status flent_tree_write_file(flent_tree* tree, const char* path,
                                               uint16_t variant);
/* The number of bytes flent_tree_write_file writes for `variant` (0, 1 or 2)
 * into *size: nothing for what a write leaves out, counts and lengths as a
 * write cuts them. The tree is not changed. FLENT_E_ARGUMENT for a NULL tree
 * or size, a tree without a root or another variant. */
FLENT_C_API flent_status flent_tree_encoded_size(flent_tree* tree, uint16_t variant,
                                                 uint64_t* size);

/* ---- walking a tree ---- */

/* FLENT_KIND_* of the entry; 0 for NULL. */
FLENT_C_API int flent_entry_kind(const flent_entry* entry);
/* The entry's tag (0 to 1023); 0 for NULL. */
FLENT_C_API uint32_t flent_entry_tag(const flent_entry* entry);
/* Elements of an array, bytes of a string or blob, children of a block,
   member blocks of a list; 0 for NULL. */
FLENT_C_API uint32_t flent_entry_count(const flent_entry* entry);
/* The first child of a block or the first member of a list; NULL when there
   is none and for every other kind. */
FLENT_C_API const flent_entry* flent_entry_first_child(const flent_entry* entry);
/* The next child of the same block (or member of the same list), or NULL. */
FLENT_C_API const flent_entry* flent_entry_next(const flent_entry* entry);
/* The block or list that holds the entry; NULL for a root. */
FLENT_C_API const flent_entry* flent_entry_parent(const flent_entry* entry);
/* The first child of a block with `tag` and kind `kind`; FLENT_KIND_ANY takes
   any kind and FLENT_KIND_BSTR also finds strings. NULL when there is none or
   `block` is not a block. */
FLENT_C_API const flent_entry* flent_entry_find(const flent_entry* block, uint32_t tag, int kind);

/* The entry's content in the machine's byte order: the elements of an array
   (count times 2, 4, 4 or 8 bytes for INT, LNG, FLT, DBL; float data with the
   array key already removed), the bytes of a string or blob (no terminator
   added; a blob without stored bytes reads as zeros). FLENT_E_KIND for blocks
   and lists. */
FLENT_C_API flent_status flent_entry_data(const flent_entry* entry, void* buffer, size_t size,
                                          size_t* needed);
/* A block's name as a zero-terminated text (an empty text when it has none).
   FLENT_E_KIND for every other kind. */
FLENT_C_API flent_status flent_entry_name(const flent_entry* entry, char* buffer, size_t size,
                                          size_t* needed);
/* A block's number (0 when it has none). FLENT_E_KIND for other kinds. */
FLENT_C_API flent_status flent_entry_number(const flent_entry* entry, uint16_t* number);
/* A block's eight user bytes. FLENT_E_KIND for other kinds. */
FLENT_C_API flent_status flent_entry_user_bytes(const flent_entry* entry, uint8_t bytes[8]);

/* ---- building and editing trees ----
 * A tree made by flent_tree_new, or one read from a stream, can be changed
 * entry by entry and then written with flent_tree_write_file.
 *
 * Handles: every function here takes the tree as `flent_tree*` and the entry
 * as the same `const flent_entry*` the walking functions hand out. The right
 * to change an entry comes with the non-const tree, so a walk's results need
 * no cast. The entry must be part of `tree` (its parents lead to the
 * tree's root, which costs a step per level); an entry of another tree gives
 * FLENT_E_ARGUMENT. An entry removed with
 * flent_entry_remove, with everything below it, is gone: its handle must not
 * be used again, as after flent_tree_free.
 *
 * Rules the functions keep, each refused with the status named:
 * - Tags are 0 to 1023 (FLENT_E_ARGUMENT above).
 * - The children of a block have distinct tags: a reader of the stream keeps
 *   only the first entry of a tag in a block (and reports the repeat), so an
 *   append with a tag the block already holds gives FLENT_E_ARGUMENT. A
 *   list's members share the list's tag.
 * - Lengths are what the stream can hold in every variant, so that a built
 *   tree is never cut on writing (FLENT_E_ARGUMENT above): 2^26 - 1 elements
 *   of an INT, LNG or FLT array, 2^24 - 1 doubles (2^26 - 1 under tag 288),
 *   2^28 - 1 bytes of a string or blob.
 * - Blocks nest at most 256 deep, the root being level 1 and list members
 *   counting as blocks (FLENT_E_ARGUMENT deeper): a reader reads no deeper.
 * - The entry is of the kind the function changes (FLENT_E_KIND otherwise):
 *   a block for the block appends and setters, a list for
 *   flent_list_append_block, an array, string or blob for
 *   flent_entry_set_data.
 * - A failure changes nothing: no entry is added or left half made, and the
 *   old content, name or entry stays. Storage that cannot be had gives
 *   FLENT_E_NO_MEMORY.
 * On success `*added` (may be NULL) receives the new entry; on failure it is
 * left as it was. Changes leave the tree's diagnostics and failure flag as
 * they were (a write replaces the diagnostics).
 *
 * What a reader makes of a written tree: an array without elements and a
 * list without members are not written, so they do not come back; a double
 * array under tag 288 comes back under tag 290; the first blob under tag 580
 * is passed over, not loaded; under tag 40 a list member equal to an earlier
 * one is dropped (the read trees' de-duplication: appending to a tag-40 list
 * keeps every member, equal or not, and so does writing).
 */

/* A new tree with an empty root block of tag `root_tag` (0 to 1023), the six
 * header words (the third is the array key; NULL gives six zeros) and
 * `variant` (0, 1 or 2) as the layout flent_tree_variant reports, the one a
 * caller writes with by default. The tree has no diagnostics and is not
 * failed. The caller frees it with flent_tree_free. On any failure *tree is
 * set to NULL: FLENT_E_ARGUMENT for a tag or variant out of range,
 * FLENT_E_NO_MEMORY. */
FLENT_C_API flent_status flent_tree_new(uint32_t root_tag, const uint32_t words[6],
                                        uint16_t variant, flent_tree** tree);
/* Replaces the tree's six header words (the third, the array key, is the one
 * the next write scrambles floats with). */
FLENT_C_API flent_status flent_tree_set_header(flent_tree* tree, const uint32_t words[6]);

/* Appends an array of `kind` FLENT_KIND_INT, _LNG, _FLT or _DBL (another kind
 * gives FLENT_E_ARGUMENT) to the children of `block`: `count` elements copied
 * from `elements`, numbers in the machine's byte order (int16_t, int32_t,
 * float, double; plain values, the array key is applied only on writing).
 * `elements` may be NULL when `count` is 0. */
FLENT_C_API flent_status flent_block_append_array(flent_tree* tree, const flent_entry* block,
                                                  uint32_t tag, int kind, const void* elements,
                                                  size_t count, const flent_entry** added);
/* Appends a string of `length` bytes copied from `bytes` (zero bytes
 * included; NULL allowed when `length` is 0). As in a read tree, a zero byte
 * is kept after them, which neither flent_entry_count nor flent_entry_data
 * counts. */
FLENT_C_API flent_status flent_block_append_string(flent_tree* tree, const flent_entry* block,
                                                   uint32_t tag, const void* bytes, size_t length,
                                                   const flent_entry** added);
/* Appends a blob of `length` bytes copied from `bytes`. With `bytes` NULL the
 * blob holds no storage and reserves `length` bytes: it reads as `length`
 * zero bytes (flent_entry_data), and writing leaves room for them in the
 * file, which a reader reads as zeros. */
FLENT_C_API flent_status flent_block_append_blob(flent_tree* tree, const flent_entry* block,
                                                 uint32_t tag, const void* bytes, size_t length,
                                                 const flent_entry** added);
/* Appends an empty block (no children, name, number or user bytes). */
FLENT_C_API flent_status flent_block_append_block(flent_tree* tree, const flent_entry* block,
                                                  uint32_t tag, const flent_entry** added);
/* Appends an empty list of blocks. */
FLENT_C_API flent_status flent_block_append_list(flent_tree* tree, const flent_entry* block,
                                                 uint32_t tag, const flent_entry** added);
/* Appends an empty member block, with the list's tag, to the members of
 * `list`. A list holds at most 65,535 members (FLENT_E_RANGE when full). */
FLENT_C_API flent_status flent_list_append_block(flent_tree* tree, const flent_entry* list,
                                                 const flent_entry** added);

/* Gives a block the name of `length` bytes at `name` (1 to 1023 bytes, none
 * of them zero; FLENT_E_ARGUMENT otherwise); `length` 0 (`name` may be NULL)
 * leaves the block without a name. */
FLENT_C_API flent_status flent_block_set_name(flent_tree* tree, const flent_entry* block,
                                              const void* name, size_t length);
/* Sets a block's number: 1 to 1023, the numbers the stream holds, or 0 for
 * none (FLENT_E_ARGUMENT above 1023). (A read tree may hold a higher number,
 * which a reader works out for some blocks of tag 3; it is never written.) */
FLENT_C_API flent_status flent_block_set_number(flent_tree* tree, const flent_entry* block,
                                                uint32_t number);
/* Sets a block's user byte `slot` (0 to 7, FLENT_E_ARGUMENT otherwise) to
 * `value`; 0 means unset and is not written. */
FLENT_C_API flent_status flent_block_set_user_byte(flent_tree* tree, const flent_entry* block,
                                                   uint32_t slot, uint8_t value);

/* Replaces the content of an array, string or blob with `count` elements
 * (arrays) or bytes (strings, blobs) from `data`, as the append functions
 * take them; a blob with `data` NULL then reserves `count` bytes. The entry
 * keeps its tag, kind and place. FLENT_E_KIND for blocks and lists. */
FLENT_C_API flent_status flent_entry_set_data(flent_tree* tree, const flent_entry* entry,
                                              const void* data, size_t count);

/* Removes an entry, with everything below it, from its block or list and
 * frees it; its handle, and those of the entries below it, become invalid.
 * The root cannot be removed (FLENT_E_ARGUMENT). */
FLENT_C_API flent_status flent_entry_remove(flent_tree* tree, const flent_entry* entry);

/* Writes the tree as flent_tree_write_file does, into the caller's buffer
 * instead of a file: the whole stream (the bytes flent_tree_encoded_size
 * counts) goes into `buffer`, and *needed receives their number. A NULL
 * buffer with size 0 asks for that number only, and a buffer too small gives
 * FLENT_E_BUFFER and is left untouched; like flent_tree_encoded_size, asking
 * clears the top two bits of an array count that has them set. Otherwise the
 * statuses and the changes to the tree of flent_tree_write_file: FLENT_OK,
 * FLENT_E_CUT (*needed then receives the shorter length of the stream
 * written), FLENT_E_WRITE (also for a stream of 4 GiB or more);
 * FLENT_E_ARGUMENT for a NULL tree, a tree without a root or another
 * variant. The room a blob without storage reserves holds zeros. */
FLENT_C_API flent_status flent_tree_write_memory(flent_tree* tree, uint16_t variant, void* buffer,
                                                 size_t size, size_t* needed);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FLENT_FLENT_C_H */
