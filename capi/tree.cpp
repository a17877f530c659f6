// SPDX-License-Identifier: Apache-2.0
// Trees through the C interface: reading, freeing, header and diagnostics.
#include <cstring>

#include "capi/handles.h"
#include "capi/read_tree.h"
#include "flent/flent_c.h"

// Makes, frees and queries trees for C callers. The read functions pass their arguments on to the
// ReadTree functions, the two without a `flags` parameter passing 0. The queries only look at what
// the read stored in the tree, and each accepts a null tree. Handles and the tree's own storage
// end with flent_tree_free, so whatever is needed later must be copied out before it.
flent_status flent_tree_read_file(const char* path, flent_tree** tree) {
    return flent::capi::ReadTreeFile(path, 0, tree);
}

flent_status flent_tree_read_memory(const void* bytes, size_t size, flent_tree** tree) {
    return flent::capi::ReadTreeMemory(bytes, size, 0, tree);
}

flent_status flent_tree_read_file_ex(const char* path, uint32_t flags, flent_tree** tree) {
    return flent::capi::ReadTreeFile(path, flags, tree);
}

flent_status flent_tree_read_callback(flent_read_fn read, void* user, uint32_t flags,
                                      flent_tree** tree) {
    return flent::capi::ReadTreeCallback(read, user, flags, tree);
}

flent_status flent_tree_read_memory_ex(const void* bytes, size_t size, uint32_t flags,
                                       flent_tree** tree) {
    return flent::capi::ReadTreeMemory(bytes, size, flags, tree);
}

void flent_tree_free(flent_tree* tree) {
    flent::capi::FreeTree(tree);
}

// Null also for a tree that was refused; flent_tree_refusal then says why.
const flent_entry* flent_tree_root(const flent_tree* tree) {
    return tree == nullptr ? nullptr : flent::capi::Handle(tree->root);
}

// A null tree answers 0, the same as a good read, so test the pointer or the read's status as
// well.
int flent_tree_failed(const flent_tree* tree) {
    return tree != nullptr && tree->failed ? 1 : 0;
}

// This may be above zero while the diagnostic count is 0, since records that could not be kept
// still raise it.
uint16_t flent_tree_max_severity(const flent_tree* tree) {
    return tree == nullptr ? 0 : tree->maxSeverity;
}

int flent_tree_refusal(const flent_tree* tree) {
    return tree == nullptr ? FLENT_REFUSAL_NONE : tree->refusal;
}

// A tree made for a file that could not be opened keeps the 0xFFFF it started with; 0 is the
// answer for a null tree.
uint16_t flent_tree_variant(const flent_tree* tree) {
    return tree == nullptr ? 0 : tree->variant;
}

flent_status flent_tree_header(const flent_tree* tree, uint32_t words[6]) {
    if (tree == nullptr || words == nullptr) return FLENT_E_ARGUMENT;
    // Copies all six words, 24 bytes, whatever the caller's array holds; they are zero when the
    // file was never opened.
    std::memcpy(words, tree->header, sizeof tree->header);
    return FLENT_OK;
}

size_t flent_tree_diag_count(const flent_tree* tree) {
    return tree == nullptr ? 0 : tree->diagCount;
}

flent_status flent_tree_diag(const flent_tree* tree, size_t index, flent_diag* diag) {
    if (tree == nullptr || diag == nullptr) return FLENT_E_ARGUMENT;
    if (index >= tree->diagCount) return FLENT_E_RANGE;
    *diag = tree->diags[index];
    return FLENT_OK;
}

flent_status flent_tree_diag_offset(const flent_tree* tree, size_t index, uint64_t* offset) {
    if (tree == nullptr || offset == nullptr) return FLENT_E_ARGUMENT;
    // This test must come before DiagOffsets: a tree without diagnostics has null `diags`, and its
    // count of 0 turns every index away here.
    if (index >= tree->diagCount) return FLENT_E_RANGE;
    *offset = flent::capi::DiagOffsets(tree)[index];
    return FLENT_OK;
}
