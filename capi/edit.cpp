// SPDX-License-Identifier: Apache-2.0
// Editing trees through the C interface: a block's name, number and user
// bytes, an entry's content, and removing an entry. New storage is had before
// the old is given back, so a failure changes nothing.
#include <cstring>

#include "base/alloc.h"
#include "capi/handles.h"
#include "capi/tree_edit.h"
#include "flent/flent_c.h"

namespace flent::capi {
namespace {

constexpr size_t MAX_NAME_LENGTH = 1023;  // the name attribute word's 10 bits
constexpr uint32_t MAX_BLOCK_NUMBER = 1023;

flent_status TargetBlock(flent_tree* tree, const flent_entry* handle, FLENT_BLK** block) {
    FLENT* e = EntryOfTree(tree, handle, nullptr);
    if (e == nullptr) return FLENT_E_ARGUMENT;
    if (e->kind != KIND_BLK) return FLENT_E_KIND;
    *block = static_cast<FLENT_BLK*>(e);
    return FLENT_OK;
}

// Unlinks `entry` from the children of `block` or the members of `list`
// (one of them is its parent), keeping first, last and the count right.
template <class Container, class Item>
void Unlink(Container* owner, Item* entry) {
    Item* before = nullptr;
    for (Item* e = owner->first; e != entry; e = static_cast<Item*>(e->next))
        before = e;
    Item* after = static_cast<Item*>(entry->next);
    if (before == nullptr) {
        owner->first = after;
    } else {
        before->next = after;
    }
    if (owner->last == entry) owner->last = before;
    entry->next = nullptr;
}

}  // namespace
}  // namespace flent::capi

using namespace flent;

flent_status flent_block_set_name(flent_tree* tree, const flent_entry* block, const void* name,
                                  size_t length) {
    FLENT_BLK* b = nullptr;
    const flent_status found = capi::TargetBlock(tree, block, &b);
    if (found != FLENT_OK) return found;
    if (length > capi::MAX_NAME_LENGTH || (name == nullptr && length != 0)) return FLENT_E_ARGUMENT;
    // A name is a text: a zero byte would end it for every reader of it.
    if (length != 0 && std::memchr(name, 0, length) != nullptr) return FLENT_E_ARGUMENT;
    char* storage = nullptr;
    if (length != 0) {
        storage = static_cast<char*>(Alloc(length + 1));
        if (storage == nullptr) return FLENT_E_NO_MEMORY;
        std::memcpy(storage, name, length);
        storage[length] = '\0';
    }
    b->ClearName();
    b->name = storage;
    b->nameLength = static_cast<uint16_t>(length);
    capi::ForgetMemberIndexes(b);
    return FLENT_OK;
}

flent_status flent_block_set_number(flent_tree* tree, const flent_entry* block, uint32_t number) {
    FLENT_BLK* b = nullptr;
    const flent_status found = capi::TargetBlock(tree, block, &b);
    if (found != FLENT_OK) return found;
    if (number > capi::MAX_BLOCK_NUMBER) return FLENT_E_ARGUMENT;
    b->blockNumber = static_cast<uint16_t>(number);
    capi::ForgetMemberIndexes(b);
    return FLENT_OK;
}

flent_status flent_block_set_user_byte(flent_tree* tree, const flent_entry* block, uint32_t slot,
                                       uint8_t value) {
    FLENT_BLK* b = nullptr;
    const flent_status found = capi::TargetBlock(tree, block, &b);
    if (found != FLENT_OK) return found;
    if (slot >= sizeof b->userBytes) return FLENT_E_ARGUMENT;
    b->userBytes[slot] = value;
    capi::ForgetMemberIndexes(b);
    return FLENT_OK;
}

flent_status flent_entry_set_data(flent_tree* tree, const flent_entry* entry, const void* data,
                                  size_t count) {
    FLENT* e = capi::EntryOfTree(tree, entry, nullptr);
    if (e == nullptr) return FLENT_E_ARGUMENT;
    if (e->kind == KIND_BLK || e->kind == KIND_BLK_LST) return FLENT_E_KIND;
    if (!capi::ContentFits(e->kind, e->tag, count)) return FLENT_E_ARGUMENT;
    void* storage = nullptr;
    const flent_status made = capi::NewContent(e->kind, data, count, &storage);
    if (made != FLENT_OK) return made;
    capi::InstallContent(e, storage, count);
    capi::ForgetMemberIndexes(e);
    return FLENT_OK;
}

flent_status flent_entry_remove(flent_tree* tree, const flent_entry* entry) {
    FLENT* e = capi::EntryOfTree(tree, entry, nullptr);
    if (e == nullptr || e->parent == nullptr) return FLENT_E_ARGUMENT;
    FLENT* owner = e->parent;
    if (owner->kind == KIND_BLK_LST) {
        auto* list = static_cast<FLENT_BLK_LST*>(owner);
        capi::Unlink(list, static_cast<FLENT_BLK*>(e));
        --list->count;
    } else {
        auto* block = static_cast<FLENT_BLK*>(owner);
        capi::Unlink(block, e);
        // The reader's table of first children by tag may name this one.
        Free(block->childIndex);
        block->childIndex = nullptr;
    }
    capi::ForgetMemberIndexes(owner);
    delete e;
    return FLENT_OK;
}
