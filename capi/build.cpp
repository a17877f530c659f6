// SPDX-License-Identifier: Apache-2.0
// Building trees through the C interface: a new tree with its root, and
// entries appended to a block or a list. Each append makes the entry and its
// content in full before linking it, so a failure leaves the container as it
// was.
#include <cstring>
#include <type_traits>

#include "base/alloc.h"
#include "capi/handles.h"
#include "capi/read_tree.h"
#include "capi/tree_edit.h"
#include "flent/flent_c.h"

namespace flent::capi {
namespace {

constexpr uint32_t MAX_TAG = 1023;
constexpr uint16_t MAX_LIST_MEMBERS = 0xFFFF;  // what the list's count holds

// The block of `tree` that `handle` names and the level a block appended to
// it would have; FLENT_E_ARGUMENT or FLENT_E_KIND when there is none.
flent_status TargetBlock(flent_tree* tree, const flent_entry* handle, FLENT_BLK** block,
                         uint32_t* level) {
    FLENT* e = EntryOfTree(tree, handle, level);
    if (e == nullptr) return FLENT_E_ARGUMENT;
    // Only a block holds children by tag; a list takes members through flent_list_append_block
    // instead.
    if (e->kind != KIND_BLK) return FLENT_E_KIND;
    *block = static_cast<FLENT_BLK*>(e);
    return FLENT_OK;
}

// A tag a new child of `block` may take: in range and not yet held there.
bool FreeTag(const FLENT_BLK& block, uint32_t tag) {
    // KIND_ANY makes a tag unique across kinds: with an integer array under tag 7, a string under
    // tag 7 is refused as well. Tag 1023 is still in range, 1024 is not.
    return tag <= MAX_TAG && block.Find(tag, KIND_ANY) == nullptr;
}

// Links `child` into `block` and hands it out.
void Link(FLENT_BLK* block, FLENT* child, const flent_entry** added) {
    block->Append(child);
    // Comes after the link, so that no member index made from the block's earlier content stays in
    // use.
    ForgetMemberIndexes(block);
    // Written only on success; when an append fails, the caller's `added` keeps its old value.
    if (added != nullptr) *added = Handle(child);
}

// Shared by the array, string and blob appends. `T` and `kind` must name the same entry type,
// since the content is made from `kind` and installed in a `T`; the callers below pair them by
// hand.
template <class T>
flent_status AppendLeaf(flent_tree* tree, const flent_entry* handle, uint32_t tag, FLENT_KIND kind,
                        const void* data, size_t count, const flent_entry** added) {
    FLENT_BLK* block = nullptr;
    uint32_t level = 0;
    const flent_status found = TargetBlock(tree, handle, &block, &level);
    if (found != FLENT_OK) return found;
    // All checks on the arguments that need no memory come first, so a refused tag or count has
    // nothing to undo.
    if (!FreeTag(*block, tag) || !ContentFits(kind, tag, count)) return FLENT_E_ARGUMENT;
    void* storage = nullptr;
    const flent_status made = NewContent(kind, data, count, &storage);
    if (made != FLENT_OK) return made;
    T* entry = new T(tag, block);
    if (entry == nullptr) {
        // The storage belongs to this function until InstallContent hands it to the entry, so it
        // has to be given back here.
        Free(storage);
        return FLENT_E_NO_MEMORY;
    }
    // Before the link, so that the tree never holds an entry without its content.
    InstallContent(entry, storage, count);
    Link(block, entry, added);
    return FLENT_OK;
}

// Appends an empty block or list. There is no content to make, so the entry itself is the only
// allocation and the only one that can fail.
template <class T>
flent_status AppendContainer(flent_tree* tree, const flent_entry* handle, uint32_t tag,
                             const flent_entry** added) {
    FLENT_BLK* block = nullptr;
    uint32_t level = 0;
    const flent_status found = TargetBlock(tree, handle, &block, &level);
    if (found != FLENT_OK) return found;
    if (!FreeTag(*block, tag)) return FLENT_E_ARGUMENT;
    // A list adds no level; its members will.
    constexpr bool isBlock = std::is_same_v<T, FLENT_BLK>;
    // With `level` equal to MAX_BUILD_DEPTH a block is refused while a list is still accepted; the
    // limit is then applied when a member is appended to that list.
    if (level + (isBlock ? 1 : 0) > MAX_BUILD_DEPTH) return FLENT_E_ARGUMENT;
    T* entry = new T(tag, block);
    if (entry == nullptr) return FLENT_E_NO_MEMORY;
    Link(block, entry, added);
    return FLENT_OK;
}

}  // namespace
}  // namespace flent::capi

using namespace flent;
using capi::AppendContainer;
using capi::AppendLeaf;

// Clears `*tree` before the other checks, so after any later failure the caller holds null and not
// a stale pointer. `words` may be null, which leaves the header zero.
flent_status flent_tree_new(uint32_t root_tag, const uint32_t words[6], uint16_t variant,
                            flent_tree** tree) {
    if (tree == nullptr) return FLENT_E_ARGUMENT;
    *tree = nullptr;
    if (root_tag > capi::MAX_TAG || variant > 2) return FLENT_E_ARGUMENT;
    auto* made = New<flent_tree>();
    if (made == nullptr) return FLENT_E_NO_MEMORY;
    *made = flent_tree{nullptr, variant, false, {}, nullptr, 0};
    if (words != nullptr) std::memcpy(made->header, words, sizeof made->header);
    // The null parent marks the root, and flent_entry_remove refuses an entry that has none.
    made->root = new FLENT_BLK(root_tag, nullptr);
    if (made->root == nullptr) {
        // Called while the root is still null, so FreeTree has to accept a tree without one.
        capi::FreeTree(made);
        return FLENT_E_NO_MEMORY;
    }
    *tree = made;
    return FLENT_OK;
}

flent_status flent_tree_set_header(flent_tree* tree, const uint32_t words[6]) {
    if (tree == nullptr || words == nullptr) return FLENT_E_ARGUMENT;
    // The size comes from the tree's own array, because `words` is only a pointer here; the caller
    // must supply that many bytes.
    std::memcpy(tree->header, words, sizeof tree->header);
    return FLENT_OK;
}

flent_status flent_block_append_array(flent_tree* tree, const flent_entry* block, uint32_t tag,
                                      int kind, const void* elements, size_t count,
                                      const flent_entry** added) {
    // Picks the entry type that matches `kind`. `elements` is untyped, so the caller must pass an
    // array of the element type that `kind` stands for. Strings, blobs, blocks and lists have
    // their own functions and end in the default case.
    switch (kind) {
        case FLENT_KIND_INT:
            return AppendLeaf<FLENT_INT>(tree, block, tag, KIND_INT, elements, count, added);
        case FLENT_KIND_LNG:
            return AppendLeaf<FLENT_LNG>(tree, block, tag, KIND_LNG, elements, count, added);
        case FLENT_KIND_FLT:
            return AppendLeaf<FLENT_FLT>(tree, block, tag, KIND_FLT, elements, count, added);
        case FLENT_KIND_DBL:
            return AppendLeaf<FLENT_DBL>(tree, block, tag, KIND_DBL, elements, count, added);
        default:
            return FLENT_E_ARGUMENT;
    }
}

flent_status flent_block_append_string(flent_tree* tree, const flent_entry* block, uint32_t tag,
                                       const void* bytes, size_t length,
                                       const flent_entry** added) {
    return AppendLeaf<FLENT_STR>(tree, block, tag, KIND_STR, bytes, length, added);
}

flent_status flent_block_append_blob(flent_tree* tree, const flent_entry* block, uint32_t tag,
                                     const void* bytes, size_t length, const flent_entry** added) {
    return AppendLeaf<FLENT_BSTR>(tree, block, tag, KIND_BSTR, bytes, length, added);
}

flent_status flent_block_append_block(flent_tree* tree, const flent_entry* block, uint32_t tag,
                                      const flent_entry** added) {
    return AppendContainer<FLENT_BLK>(tree, block, tag, added);
}

flent_status flent_block_append_list(flent_tree* tree, const flent_entry* block, uint32_t tag,
                                     const flent_entry** added) {
    return AppendContainer<FLENT_BLK_LST>(tree, block, tag, added);
}

// Appends an empty block as the last member of a list. No free tag is looked for, unlike in the
// block appends, because all members share the list's tag.
flent_status flent_list_append_block(flent_tree* tree, const flent_entry* list,
                                     const flent_entry** added) {
    uint32_t level = 0;
    FLENT* e = capi::EntryOfTree(tree, list, &level);
    if (e == nullptr) return FLENT_E_ARGUMENT;
    if (e->kind != KIND_BLK_LST) return FLENT_E_KIND;
    auto* owner = static_cast<FLENT_BLK_LST*>(e);
    // Tested before anything is allocated: at 65,535 members the count is full and one more would
    // not fit in it.
    if (owner->count == capi::MAX_LIST_MEMBERS) return FLENT_E_RANGE;
    // Members are blocks, so they meet the same depth limit as a block appended to a block.
    if (level + 1 > capi::MAX_BUILD_DEPTH) return FLENT_E_ARGUMENT;
    auto* member = new FLENT_BLK(owner->tag, owner);
    if (member == nullptr) return FLENT_E_NO_MEMORY;
    owner->Append(member);
    capi::ForgetMemberIndexes(owner);
    // The handle is how the caller fills the new member, by passing it as `block` to the append
    // functions above.
    if (added != nullptr) *added = capi::Handle(member);
    return FLENT_OK;
}
