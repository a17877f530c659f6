// SPDX-License-Identifier: Apache-2.0
// The tree as a consumer of the streaming reader: entries are made, linked
// and filled, an earlier entry is found by tag, a temporary one is destroyed
// after its read, and a distinct list drops a member equal to one it holds.
// ReadBlockBody's builder keeps everything; a builder of its own derives
// from TreeBuilderBase<itself> to pass over payloads it will not show
// (Hidden) or to hear blocks and lists close, at no cost to the others.
// Define a builder in an unnamed namespace: the walk made for it is then
// local to its file, which lets the compiler inline its steps.
#pragma once

#include <cstdint>
#include <type_traits>

#include "../base/alloc.h"
#include "../stream/tree_arena.h"
#include "block_reader.h"
#include "child_index.h"
#include "stream_reader.h"

namespace flent {

template <class Derived>
class TreeBuilderBase {
  public:
    using Block = FLENT_BLK*;
    using Entry = FLENT*;

    explicit TreeBuilderBase(FLENT_IO& io) : io_(io) {}

    // ---- what a builder may add (the defaults keep every payload, hear nothing)
    // Whether the payload of a leaf of `b` with header `h` is passed over:
    // its entry then holds the count or length passing over gives, no data.
    static constexpr bool Hidden(const FLENT_BLK*, const ChildHeader&) { return false; }
    static void BlockClosed() {}
    static void ListOpened(const FLENT*) {}
    static void ListClosed(const FLENT*) {}

    // ---- what the repeat rules ask of an open block
    FLENT* Earlier(FLENT_BLK* b, uint16_t wholeTag) { return FindChildByWholeTag(b, wholeTag); }
    static FLENT_KIND KindOf(const FLENT* e) { return e->kind; }
    static void NoteTags(const FLENT_BLK* b, SeenTags& seen) {
        for (const FLENT* c = b->first; c != nullptr; c = c->next)
            seen.Note(c->tag);
    }

    // ---- attributes
    static uint8_t UserByte(const FLENT_BLK* b, uint32_t slot) { return b->userBytes[slot]; }
    static void SetUserByte(FLENT_BLK* b, uint32_t slot, uint8_t value) {
        b->userBytes[slot] = value;
    }
    static uint16_t BlockNumber(const FLENT_BLK* b) { return b->blockNumber; }
    static void SetBlockNumber(FLENT_BLK* b, uint16_t number) { b->blockNumber = number; }
    static uint16_t NameLength(const FLENT_BLK* b) { return b->nameLength; }
    static void Name(FLENT_BLK* b, NamePayload& p) {
        b->ClearName();
        const uint16_t length = p.Length();
        if (length == 0) return;  // an empty name leaves the block without one
        char* storage = static_cast<char*>(Alloc(size_t{length} + 1));
        // No storage: the block stays without a name; the reader passes over
        // the name's bytes.
        if (storage == nullptr) return;
        b->name = storage;
        b->nameLength = length;
        // Bytes that do not arrive read as zeros; nameLength keeps the length.
        p.ReadInto(storage);
    }
    static InferenceFacts Facts(FLENT_BLK* b) {
        // Each the first child of its tag and kind.
        const auto* a = static_cast<const FLENT_FLT*>(FindInferenceChild(b, TAG_INFER_FLT));
        const auto* l = static_cast<const FLENT_LNG*>(FindInferenceChild(b, TAG_INFER_LNG));
        const auto* s = static_cast<const FLENT_STR*>(FindInferenceChild(b, TAG_INFER_STR));
        return {a != nullptr,
                l != nullptr,
                s != nullptr,
                a != nullptr ? a->count : 0,
                l != nullptr ? l->count : 0,
                s != nullptr ? s->length : 0};
    }

    // ---- containers
    FLENT_BLK* OpenBlock(FLENT_BLK* parent, FLENT* earlier, const ChildHeader& h, bool* temporary) {
        return Container<FLENT_BLK>(parent, earlier, h, temporary);
    }
    void CloseBlock(FLENT_BLK* b, bool temporary) {
        Self().BlockClosed();
        if (temporary) delete b;
    }
    FLENT* OpenList(FLENT_BLK* parent, FLENT* earlier, const ChildHeader& h, bool* temporary) {
        FLENT* list = Container<FLENT_BLK_LST>(parent, earlier, h, temporary);
        if (list != nullptr) Self().ListOpened(list);
        return list;
    }
    FLENT_BLK* OpenMember(FLENT* list, uint16_t listTag) {
        return MakeEntry<FLENT_BLK>(io_, listTag, list);
    }
    // A member whose read failed is compared and kept with what it holds;
    // the failure flag stays set for the enclosing block to see.
    void CloseMember(FLENT* list, FLENT_BLK* member) {
        Self().BlockClosed();
        auto* l = static_cast<FLENT_BLK_LST*>(list);
        if (l->tag == TAG_DISTINCT_LIST) {
            switch (l->HoldsEqual(*member, &io_.distinctWork, io_.distinctWorkLimit)) {
                case Distinct::HELD:
                    delete member;
                    return;
                case Distinct::UNDECIDED:
                    // Comparing has cost the read all it may: the member is
                    // kept as read, undecided, and the read stops as at any
                    // failure.
                    l->Append(member);
                    io_.Fail(DIAG_DISTINCT_WORK, l->tag, l->parent != nullptr ? l->parent->tag : 0);
                    return;
                case Distinct::NEW:
                    break;
            }
        }
        l->Append(member);
    }
    void CloseList(FLENT* list, bool temporary) {
        Self().ListClosed(list);
        if (temporary) delete list;
    }

    // ---- leaves
    template <FLENT_KIND K, LeafForm F>
    FLENT_STREAM_INLINE bool Leaf(FLENT_BLK* b, FLENT* earlier, const ChildHeader& h,
                                  LeafPayload& p) {
        if constexpr (F == LeafForm::ARRAY32) {
            switch (h.kind) {
                case KIND_INT:
                    return LoadArray32<FLENT_INT>(b, h, p);
                case KIND_LNG:
                    return LoadArray32<FLENT_LNG>(b, h, p);
                case KIND_FLT:
                    return LoadArray32<FLENT_FLT>(b, h, p);
                default:
                    return LoadArray32<FLENT_DBL>(b, h, p);
            }
        } else if constexpr (K == KIND_BSTR) {
            return Load<FLENT_BSTR>(b, earlier, h, p);
        } else if constexpr (K == KIND_STR) {
            return Load<FLENT_STR>(b, earlier, h, p);
        } else if constexpr (K == KIND_INT) {
            return Load<FLENT_INT>(b, earlier, h, p);
        } else if constexpr (K == KIND_LNG) {
            return Load<FLENT_LNG>(b, earlier, h, p);
        } else {
            return Load<FLENT_FLT>(b, earlier, h, p);
        }
    }

  protected:
    FLENT_IO& io_;

  private:
    Derived& Self() { return static_cast<Derived&>(*this); }

    // What passing over gives an entry: no data, the count or length.
    template <class T>
    static void TakeSize(T& entry, uint32_t size) {
        entry.ReleaseData();
        if constexpr (std::is_base_of_v<FLENT_STR, T>) {
            entry.length = size;
        } else {
            entry.count = size;
        }
    }

    // The earlier entry when it is of the form's class, else a new one:
    // appended when the tag is new, a temporary after an earlier entry of
    // another class (read, then destroyed, so the earlier entry stays as it
    // was and the stream stays in step).
    template <class T>
    FLENT_STREAM_INLINE T* EntryFor(FLENT_BLK* b, FLENT* earlier, const ChildHeader& h,
                                    bool* temporary) {
        *temporary = false;
        if (h.repeat == Repeat::AGAIN) return static_cast<T*>(earlier);
        T* entry = MakeEntry<T>(io_, h.wholeTag, b);
        if (entry == nullptr) return nullptr;
        if (h.repeat == Repeat::OTHER_CLASS) {
            *temporary = true;
        } else {
            b->Append(entry);
        }
        return entry;
    }

    template <class T>
    T* Container(FLENT_BLK* b, FLENT* earlier, const ChildHeader& h, bool* temporary) {
        return EntryFor<T>(b, earlier, h, temporary);
    }

    // An earlier string or blob is used as it is, whichever of the two it is.
    template <class T>
    FLENT_STREAM_INLINE bool Load(FLENT_BLK* b, FLENT* earlier, const ChildHeader& h,
                                  LeafPayload& p) {
        bool temporary;
        using Target = std::conditional_t<std::is_base_of_v<FLENT_STR, T>, FLENT_STR, T>;
        Target* entry = nullptr;
        if (h.repeat == Repeat::AGAIN) {
            entry = static_cast<Target*>(earlier);
            temporary = false;
        } else {
            entry = EntryFor<T>(b, earlier, h, &temporary);
            if (entry == nullptr) return false;
        }
        if (Self().Hidden(b, h)) {
            TakeSize(*entry, p.PassOver());
        } else {
            p.ReadInto(*entry);
        }
        if (temporary) delete entry;
        return true;
    }

    // Made first, appended only when all of its data came.
    template <class T>
    bool LoadArray32(FLENT_BLK* b, const ChildHeader& h, LeafPayload& p) {
        T* entry = MakeEntry<T>(io_, h.entryTag, b);
        if (entry == nullptr) return false;
        if (Self().Hidden(b, h)) {
            const uint32_t count = p.PassOver();
            if (!io_.failed) {
                entry->count = count;
                b->Append(entry);
            } else {
                delete entry;
            }
        } else if (p.ReadArray32Into(*entry)) {
            b->Append(entry);
        } else {
            delete entry;
        }
        return true;
    }
};

// Reads `block` through `builder`. A root block's tree is made in storage of
// its own (kept on the root across reads into the same root), whether the
// root is read in root mode or completely, in nested mode. Without it,
// entries come from the seam: a block with a parent read on its own, a root
// the depth limit refuses.
template <class Builder>
void ReadTree(FLENT_BLK* block, FLENT_IO& io, int mode, Builder& builder) {
    if (io.failed) return;
    TreeArena* const outerArena = io.arena;
    const bool root = mode == READ_ROOT || (io.depth == 0 && block->parent == nullptr);
    if (root && io.arena == nullptr && io.depth < MAX_BLOCK_DEPTH) {
        if (block->arena == nullptr) block->arena = TreeArena::Create();
        io.arena = block->arena;
    }
    ReadBlockStream(io, block, static_cast<uint16_t>(block->tag), mode, builder);
    io.arena = outerArena;
}

}  // namespace flent
