// SPDX-License-Identifier: Apache-2.0
#include "entries/child_index.h"

#include <cstring>

#include "base/alloc.h"

namespace flent {
namespace {

// Tag and kind must both match: a child with tag 94 that holds integers is passed over, and a
// later float child with that tag can still be the answer.
bool IsInferenceChild(const FLENT* c, uint32_t tag) {
    if (c->tag != tag) return false;
    switch (tag) {
        case 94:
            return c->kind == KIND_FLT;
        case 98:
            return c->kind == KIND_LNG;
        case 95:
            return c->kind == KIND_STR || c->kind == KIND_BSTR;
        default:
            return false;
    }
}

// Slots already filled are left alone, so children must be noted in list order for the first of a
// repeated tag to win. The tag indexes the table unchecked and must stay below 1024.
void Note(ChildIndex& index, FLENT* c) {
    if (index.firstByTag[c->tag] == nullptr) index.firstByTag[c->tag] = c;
    if (index.firstFlt94 == nullptr && IsInferenceChild(c, TAG_INFER_FLT)) index.firstFlt94 = c;
    if (index.firstLng98 == nullptr && IsInferenceChild(c, TAG_INFER_LNG)) index.firstLng98 = c;
    if (index.firstStr95 == nullptr && IsInferenceChild(c, TAG_INFER_STR)) index.firstStr95 = c;
}

// The block's table, caught up with the children appended since it was last
// consulted; made when `make` is set and there is none yet. Null when there
// is no table (a small block, or no storage for one).
ChildIndex* CaughtUp(FLENT_BLK* block, bool make) {
    ChildIndex* index = block->childIndex;
    if (index == nullptr) {
        if (!make) return nullptr;
        index = static_cast<ChildIndex*>(Alloc(sizeof(ChildIndex)));
        if (index == nullptr) return nullptr;  // walking gives the same answers
        // A null slot means no such child has been seen, and a null indexedLast means nothing is
        // indexed yet.
        std::memset(static_cast<void*>(index), 0, sizeof *index);
        block->childIndex = index;
    }
    // Resumes after the last child noted: with 64 indexed and two appended since, only those two
    // are visited.
    FLENT* c = index->indexedLast == nullptr ? block->first : index->indexedLast->next;
    for (; c != nullptr; c = c->next) {
        Note(*index, c);
        index->indexedLast = c;
    }
    return index;
}

FLENT* InferenceChild(const ChildIndex& index, uint32_t tag) {
    switch (tag) {
        case TAG_INFER_FLT:
            return index.firstFlt94;
        case TAG_INFER_LNG:
            return index.firstLng98;
        case TAG_INFER_STR:
            return index.firstStr95;
        default:
            return nullptr;
    }
}

}  // namespace

FLENT* FindChildByWholeTag(FLENT_BLK* block, uint32_t wholeTag) {
    // Entries keep 10-bit tags: a wider tag never matches.
    if (wholeTag > 1023) return nullptr;
    if (ChildIndex* index = CaughtUp(block, false)) return index->firstByTag[wholeTag];
    uint32_t walked = 0;
    for (FLENT* c = block->first; c != nullptr; c = c->next) {
        if (c->tag == wholeTag) return c;
        // Reached when the 64th child does not match either. The new table takes in the whole
        // list, including children not yet walked, so its answer is final. Testing for equality
        // means a failed allocation is not retried during this walk, which simply goes on.
        if (++walked == SMALL_BLOCK) {
            if (ChildIndex* index = CaughtUp(block, true)) return index->firstByTag[wholeTag];
        }
    }
    return nullptr;
}

// Same scheme as FindChildByWholeTag, but the kind counts too, so the answer comes from the
// dedicated slots, not firstByTag.
FLENT* FindInferenceChild(FLENT_BLK* block, uint32_t tag) {
    if (ChildIndex* index = CaughtUp(block, false)) return InferenceChild(*index, tag);
    uint32_t walked = 0;
    for (FLENT* c = block->first; c != nullptr; c = c->next) {
        if (IsInferenceChild(c, tag)) return c;
        if (++walked == SMALL_BLOCK) {
            if (ChildIndex* index = CaughtUp(block, true)) {
                return tag == 94   ? index->firstFlt94
                       : tag == 98 ? index->firstLng98
                                   : index->firstStr95;
            }
        }
    }
    return nullptr;
}

}  // namespace flent
