/* SPDX-License-Identifier: Apache-2.0 */
/* A C program using the C interface: reads a small stream from memory and
 * prints the library's version and the root's tag and string child. */
#include <flent/flent_c.h>
#include <stdio.h>

int main(void) {
    /* Variant 0: magic word, six header words, block 7 holding string 3 "hi". */
    static const unsigned char bytes[] = {0xDC, 0x54, 0xEF, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0x07, 0x04, 0x03, 0x08, 2, 0, 'h', 'i', 0, 0};
    flent_tree* tree = NULL;
    if (flent_tree_read_memory(bytes, sizeof bytes, &tree) != FLENT_OK) return 1;
    const flent_entry* root = flent_tree_root(tree);
    char text[8];
    size_t needed = 0;
    const flent_status s =
        flent_entry_data(flent_entry_find(root, 3, FLENT_KIND_STR), text, sizeof text - 1, &needed);
    int status = 1;
    if (s == FLENT_OK) {
        text[needed] = '\0';
        printf("c: version %s, root %u, text %s\n", flent_version_string(),
               (unsigned)flent_entry_tag(root), text);
        status = 0;
    }
    flent_tree_free(tree);
    return status;
}
