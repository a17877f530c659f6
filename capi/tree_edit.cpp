// SPDX-License-Identifier: Apache-2.0
#include "capi/tree_edit.h"

#include <cstring>

#include "base/alloc.h"
#include "entries/array_form.h"
#include "entries/member_index.h"

namespace flent::capi {

// Holds the steps an edit of a tree is built from. EntryOfTree turns a handle into an entry that
// may be changed, after climbing its parents to the tree's root. ContentFits judges the length,
// NewContent copies the caller's data, and InstallContent swaps the copy in. As the copy is made
// first, running out of memory leaves the entry as it was. ForgetMemberIndexes then clears the
// indexes that the change made stale.
FLENT* EntryOfTree(flent_tree* tree, const flent_entry* handle, uint32_t* blockLevel) {
    if (tree == nullptr || tree->root == nullptr || handle == nullptr) return nullptr;
    // The tree is the caller's to change, so its entries are too.
    FLENT* entry = const_cast<FLENT*>(Entry(handle));
    uint32_t blocks = 0;
    FLENT* top = entry;
    for (FLENT* e = entry; e != nullptr; e = e->parent) {
        // Lists are passed over: an array in a block that is a member of a list in the root has
        // level 2, for that block and the root.
        if (e->kind == KIND_BLK) ++blocks;
        top = e;
    }
    // `top` is the last entry before the parents end, so an entry of another tree or one not yet
    // attached fails here, with `blockLevel` left unwritten.
    if (top != tree->root) return nullptr;
    if (blockLevel != nullptr) *blockLevel = blocks;
    return entry;
}

void ForgetMemberIndexes(FLENT* entry) {
    // Starts at `entry` itself and goes on past the first list, because lists nest and each one
    // above keeps its own index.
    for (FLENT* e = entry; e != nullptr; e = e->parent) {
        if (e->kind != KIND_BLK_LST) continue;
        auto* list = static_cast<FLENT_BLK_LST*>(e);
        FreeMemberIndex(list->memberIndex);
        // Cleared so that the freed index is neither used nor freed again.
        list->memberIndex = nullptr;
    }
}

bool ContentFits(FLENT_KIND kind, uint32_t tag, size_t count) {
    switch (kind) {
        case KIND_INT:
        case KIND_LNG:
        case KIND_FLT:
            // The constants serve as the largest count allowed, that count included.
            return count <= COUNT_WORD_BITS;
        case KIND_DBL:
            return count <= (tag == TAG_DOUBLE_COUNT ? COUNT_WORD_BITS : DOUBLE_COUNT_BITS);
        case KIND_STR:
        case KIND_BSTR:
            return count <= LENGTH32_BITS;
        default:
            // Blocks and lists hold no content of this sort, so even a count of 0 is refused.
            return false;
    }
}

size_t ElementSize(FLENT_KIND kind) {
    switch (kind) {
        case KIND_INT:
            return sizeof(int16_t);
        case KIND_LNG:
            return sizeof(int32_t);
        case KIND_FLT:
            return sizeof(float);
        case KIND_DBL:
            return sizeof(double);
        default:
            return 0;
    }
}

flent_status NewContent(FLENT_KIND kind, const void* data, size_t count, void** storage) {
    *storage = nullptr;
    const bool text = kind == KIND_STR || kind == KIND_BSTR;
    // A blob without data succeeds with null storage; the caller still hands `count` to
    // InstallContent, which records it as the length.
    if (data == nullptr && count != 0) return kind == KIND_BSTR ? FLENT_OK : FLENT_E_ARGUMENT;
    if (count == 0) return FLENT_OK;
    // The product is not checked for overflow, so `count` should have passed ContentFits. Three
    // doubles take 24 bytes; a string of 3 takes 4 with its zero byte.
    const size_t bytes = text ? count : count * ElementSize(kind);
    void* copy = Alloc(text ? bytes + 1 : bytes);
    if (copy == nullptr) return FLENT_E_NO_MEMORY;
    std::memcpy(copy, data, bytes);
    if (text) static_cast<char*>(copy)[bytes] = '\0';
    *storage = copy;
    return FLENT_OK;
}

namespace {

template <class T>
void InstallArray(FLENT* entry, void* storage, size_t count) {
    auto* array = static_cast<ArrayEntry<T>*>(entry);
    // The old data goes first, while the entry still points at it; once `data` is overwritten
    // nothing here could release it.
    array->ReleaseData();
    array->data = static_cast<T*>(storage);
    array->count = static_cast<uint32_t>(count);
}

}  // namespace

void InstallContent(FLENT* entry, void* storage, size_t count) {
    switch (entry->kind) {
        case KIND_INT:
            InstallArray<int16_t>(entry, storage, count);
            return;
        case KIND_LNG:
            InstallArray<int32_t>(entry, storage, count);
            return;
        case KIND_FLT:
            InstallArray<float>(entry, storage, count);
            return;
        case KIND_DBL:
            InstallArray<double>(entry, storage, count);
            return;
        case KIND_STR:
        case KIND_BSTR: {
            auto* text = static_cast<FLENT_STR*>(entry);
            text->ReleaseData();
            text->data = static_cast<char*>(storage);
            text->length = static_cast<uint32_t>(count);
            return;
        }
        default:
            return;
    }
}

}  // namespace flent::capi
