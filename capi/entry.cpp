// SPDX-License-Identifier: Apache-2.0
// Walking a tree through the C interface.
#include <cstring>

#include "capi/copy_out.h"
#include "capi/handles.h"
#include "flent/flent_c.h"

namespace flent::capi {
namespace {

// Gives C callers a view of a tree's entries, whose opaque handles are cast straight to the FLENT
// they point at. A handle is tested for null but not otherwise, so it must come from a tree that
// still lives. Navigation returns further handles into the same tree, while content leaves through
// CopyOut into the caller's buffer. What is read depends on the entry's kind, which each
// static_cast relies on. AsBlock answers null both for a null handle and for another kind, so
// functions that report a status test the handle first.
const FLENT_BLK* AsBlock(const flent_entry* e) {
    const FLENT* entry = Entry(e);
    if (entry == nullptr || entry->kind != KIND_BLK) return nullptr;
    return static_cast<const FLENT_BLK*>(entry);
}

// `Array` has to be the type that belongs to the entry's kind, since the cast checks nothing;
// flent_entry_data picks it in its switch. The size is passed on in bytes: three elements of a
// KIND_INT entry, two bytes each, make 6.
template <class Array>
flent_status CopyArray(const FLENT* entry, void* buffer, size_t size, size_t* needed) {
    const auto& array = static_cast<const Array&>(*entry);
    const size_t bytes = static_cast<size_t>(array.count) * sizeof(array.data[0]);
    return CopyOut(array.data, bytes, false, buffer, size, needed);
}

}  // namespace
}  // namespace flent::capi

using namespace flent;
using capi::Entry;
using capi::Handle;

int flent_entry_kind(const flent_entry* entry) {
    return entry == nullptr ? 0 : Entry(entry)->kind;
}

uint32_t flent_entry_tag(const flent_entry* entry) {
    return entry == nullptr ? 0 : Entry(entry)->tag;
}

uint32_t flent_entry_count(const flent_entry* entry) {
    const FLENT* e = Entry(entry);
    if (e == nullptr) return 0;
    switch (e->kind) {
        case KIND_INT:
            return static_cast<const FLENT_INT*>(e)->count;
        case KIND_LNG:
            return static_cast<const FLENT_LNG*>(e)->count;
        case KIND_FLT:
            return static_cast<const FLENT_FLT*>(e)->count;
        case KIND_DBL:
            return static_cast<const FLENT_DBL*>(e)->count;
        case KIND_STR:
        case KIND_BSTR:
            // Counted in bytes; the zero byte that NewContent puts after a string or blob is not
            // included.
            return static_cast<const FLENT_STR*>(e)->length;
        case KIND_BLK_LST:
            return static_cast<const FLENT_BLK_LST*>(e)->count;
        case KIND_BLK: {
            uint32_t n = 0;
            // The children are counted by following their links, so the cost grows with the block:
            // calling this in a loop's condition walks them all again each time.
            for (const FLENT* c = e->FirstChild(); c != nullptr; c = c->next)
                ++n;
            return n;
        }
        default:
            return 0;
    }
}

const flent_entry* flent_entry_first_child(const flent_entry* entry) {
    const FLENT* e = Entry(entry);
    if (e == nullptr) return nullptr;
    if (e->kind == KIND_BLK) return Handle(e->FirstChild());
    if (e->kind == KIND_BLK_LST) return Handle(e->FirstMember());
    // A kind without children gives null just as an empty block does; flent_entry_kind tells the
    // two apart.
    return nullptr;
}

const flent_entry* flent_entry_next(const flent_entry* entry) {
    return entry == nullptr ? nullptr : Handle(Entry(entry)->next);
}

const flent_entry* flent_entry_parent(const flent_entry* entry) {
    // The root has no parent, so a climb by this function ends there with null.
    return entry == nullptr ? nullptr : Handle(Entry(entry)->parent);
}

const flent_entry* flent_entry_find(const flent_entry* block, uint32_t tag, int kind) {
    const FLENT_BLK* b = capi::AsBlock(block);
    // `kind` is a plain int from C, so its range is checked before it becomes a FLENT_KIND. Null
    // therefore stands for a bad argument as well as for no match.
    if (b == nullptr || kind < 0 || kind > KIND_DBL) return nullptr;
    return Handle(b->Find(tag, static_cast<FLENT_KIND>(kind)));
}

flent_status flent_entry_data(const flent_entry* entry, void* buffer, size_t size, size_t* needed) {
    const FLENT* e = Entry(entry);
    if (e == nullptr) return FLENT_E_ARGUMENT;
    switch (e->kind) {
        case KIND_INT:
            return capi::CopyArray<FLENT_INT>(e, buffer, size, needed);
        case KIND_LNG:
            return capi::CopyArray<FLENT_LNG>(e, buffer, size, needed);
        case KIND_FLT:
            return capi::CopyArray<FLENT_FLT>(e, buffer, size, needed);
        case KIND_DBL:
            return capi::CopyArray<FLENT_DBL>(e, buffer, size, needed);
        case KIND_STR:
        case KIND_BSTR: {
            // A blob can have a length and null data, as NewContent leaves one that only reserves
            // its bytes; both values go to CopyOut as they are.
            const auto* s = static_cast<const FLENT_STR*>(e);
            return capi::CopyOut(s->data, s->length, false, buffer, size, needed);
        }
        default:
            return FLENT_E_KIND;
    }
}

flent_status flent_entry_name(const flent_entry* entry, char* buffer, size_t size, size_t* needed) {
    if (entry == nullptr) return FLENT_E_ARGUMENT;
    const FLENT_BLK* b = capi::AsBlock(entry);
    if (b == nullptr) return FLENT_E_KIND;
    // Without a name the length passed is 0, whatever nameLength holds, so no length ever
    // accompanies a null pointer.
    return capi::CopyOut(b->name, b->name == nullptr ? 0 : b->nameLength, true, buffer, size,
                         needed);
}

flent_status flent_entry_number(const flent_entry* entry, uint16_t* number) {
    if (entry == nullptr || number == nullptr) return FLENT_E_ARGUMENT;
    const FLENT_BLK* b = capi::AsBlock(entry);
    if (b == nullptr) return FLENT_E_KIND;
    *number = b->blockNumber;
    return FLENT_OK;
}

flent_status flent_entry_user_bytes(const flent_entry* entry, uint8_t bytes[8]) {
    if (entry == nullptr || bytes == nullptr) return FLENT_E_ARGUMENT;
    const FLENT_BLK* b = capi::AsBlock(entry);
    if (b == nullptr) return FLENT_E_KIND;
    // The size is taken from the field because `bytes`, declared as an array, is really a pointer,
    // and its sizeof would be a pointer's.
    std::memcpy(bytes, b->userBytes, sizeof b->userBytes);
    return FLENT_OK;
}
