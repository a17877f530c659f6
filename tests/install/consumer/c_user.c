/* SPDX-License-Identifier: Apache-2.0 */
/* A C program using the C interface: reads a small stream from memory and
 * again from a read function of its own that hands out one byte at a time,
 * and prints the library's version and the root's tag and string child. */
#include <flent/flent_c.h>
#include <stdio.h>
#include <string.h>

/* Variant 0: magic word, six header words, block 7 holding string 3 "hi". */
static const unsigned char BYTES[] = {0xDC, 0x54, 0xEF, 0x12, 0,    0,    0, 0, 0,   0,   0, 0, 0,
                                      0,    0,    0,    0,    0,    0,    0, 0, 0,   0,   0, 0, 0,
                                      0,    0,    0x07, 0x04, 0x03, 0x08, 2, 0, 'h', 'i', 0, 0};

static size_t ReadByte(void* user, void* buffer, size_t size) {
    size_t* pos = (size_t*)user;
    if (*pos == sizeof BYTES || size == 0) return 0;
    memcpy(buffer, BYTES + *pos, 1);
    ++*pos;
    return 1;
}

/* The root's string 3 into `text`; 0 when it is not there. */
static int Text(const flent_tree* tree, char* text, size_t size) {
    size_t needed = 0;
    const flent_entry* s = flent_entry_find(flent_tree_root(tree), 3, FLENT_KIND_STR);
    if (flent_entry_data(s, text, size - 1, &needed) != FLENT_OK) return 0;
    text[needed] = '\0';
    return 1;
}

int main(void) {
    flent_tree* tree = NULL;
    flent_tree* fed = NULL;
    size_t pos = 0;
    char text[8];
    char fedText[8];
    int status = 1;
    if (flent_tree_read_memory(BYTES, sizeof BYTES, &tree) == FLENT_OK &&
        flent_tree_read_callback(ReadByte, &pos, 0, &fed) == FLENT_OK &&
        Text(tree, text, sizeof text) && Text(fed, fedText, sizeof fedText) &&
        strcmp(text, fedText) == 0) {
        printf("c: version %s, root %u, text %s\n", flent_version_string(),
               (unsigned)flent_entry_tag(flent_tree_root(tree)), text);
        status = 0;
    }
    flent_tree_free(tree);
    flent_tree_free(fed);
    return status;
}
