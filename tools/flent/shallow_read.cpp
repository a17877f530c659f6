// SPDX-License-Identifier: Apache-2.0
// The block reader's tree builder, but for leaves below the shown levels:
// those take what passing over their payload says they would hold.
#include "tools/flent/shallow_read.h"

#include <type_traits>
#include <vector>

#include "base/alloc.h"
#include "entries/block_reader.h"
#include "entries/child_index.h"
#include "entries/stream_reader.h"

namespace flent::tool {
namespace {

class ShallowBuilder {
  public:
    using Block = FLENT_BLK*;
    using Entry = FLENT*;

    ShallowBuilder(FLENT_IO& io, const Shown& shown) : io_(io), shown_(shown) {}

    FLENT* Earlier(FLENT_BLK* b, uint16_t wholeTag) { return FindChildByWholeTag(b, wholeTag); }
    static FLENT_KIND KindOf(const FLENT* e) { return e->kind; }
    static void NoteTags(const FLENT_BLK* b, SeenTags& seen) {
        for (const FLENT* c = b->first; c != nullptr; c = c->next)
            seen.Note(c->tag);
    }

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
        if (length == 0) return;
        char* storage = static_cast<char*>(Alloc(size_t{length} + 1));
        if (storage == nullptr) return;
        b->name = storage;
        b->nameLength = length;
        p.ReadInto(storage);
    }
    // Counts and lengths are kept at every level, so inference sees them.
    static InferenceFacts Facts(FLENT_BLK* b) {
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

    FLENT_BLK* OpenBlock(FLENT_BLK* parent, FLENT* earlier, const ChildHeader& h, bool* temporary) {
        return EntryFor<FLENT_BLK>(parent, earlier, h, temporary);
    }
    void CloseBlock(FLENT_BLK* b, bool temporary) {
        cached_ = nullptr;
        if (temporary) delete b;
    }
    FLENT* OpenList(FLENT_BLK* parent, FLENT* earlier, const ChildHeader& h, bool* temporary) {
        FLENT* l = EntryFor<FLENT_BLK_LST>(parent, earlier, h, temporary);
        if (l != nullptr && l->tag == TAG_DISTINCT_LIST) ++distinct_;
        return l;
    }
    FLENT_BLK* OpenMember(FLENT* list, uint16_t listTag) {
        return MakeEntry<FLENT_BLK>(io_, listTag, list);
    }
    void CloseMember(FLENT* list, FLENT_BLK* member) {
        cached_ = nullptr;
        auto* l = static_cast<FLENT_BLK_LST*>(list);
        if (l->tag == TAG_DISTINCT_LIST) {
            switch (l->HoldsEqual(*member, &io_.distinctWork, io_.distinctWorkLimit)) {
                case Distinct::HELD:
                    delete member;
                    return;
                case Distinct::UNDECIDED:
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
        if (list->tag == TAG_DISTINCT_LIST) --distinct_;
        if (temporary) delete list;
    }

    template <FLENT_KIND K, LeafForm F>
    bool Leaf(FLENT_BLK* b, FLENT* earlier, const ChildHeader& h, LeafPayload& p) {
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

  private:
    // Whether the payload of a leaf of `b` with header `h` is shown: one
    // inside the entry at the path (or the entry itself) and, with a level
    // limit, no deeper than it. Under a list with tag 40 everything is read.
    bool Hidden(FLENT_BLK* b, const ChildHeader& h) {
        if (distinct_ != 0) return false;
        const EntryPath* path = shown_.path;
        const size_t steps = path == nullptr ? 0 : path->size();
        if (steps != 0) {
            const long at = StepsAt(b);
            const bool inside = at == static_cast<long>(steps);
            const bool target = at == static_cast<long>(steps) - 1 && !path->back().member &&
                                path->back().tag == (h.entryTag & 0x3FF) &&
                                h.repeat != Repeat::OTHER_CLASS;
            if (!inside && !target) return true;
        }
        // A leaf of the block being read stands one level below it.
        return shown_.levels != 0 && io_.depth + 1 > shown_.levels;
    }

    // How many steps of the path lead to `b` (the path's length when `b` is
    // the entry at the path or below it); -1 when `b` is off the path. An
    // entry is on it when it is the first child of its tag of its block, or
    // the member of the index named (counted among the members kept).
    long StepsAt(FLENT_BLK* b) {
        if (b == cached_) return cachedSteps_;
        const EntryPath& path = *shown_.path;
        chain_.clear();
        for (FLENT* e = b; e != nullptr; e = e->parent)
            chain_.push_back(e);
        size_t step = 0;
        long result = 0;
        // chain_.back() is the root; walk down from it.
        for (size_t j = chain_.size() - 1; j > 0 && step < path.size();) {
            FLENT* parent = chain_[j];
            FLENT* child = chain_[j - 1];
            const EntryStep& s = path[step];
            if (parent->kind != KIND_BLK || child->tag != s.tag ||
                FindChildByWholeTag(static_cast<FLENT_BLK*>(parent), s.tag) != child) {
                result = -1;
                break;
            }
            if (child->kind == KIND_BLK_LST) {
                // The list itself is the entry at the path: its members are in it.
                if (!s.member && step + 1 == path.size()) {
                    ++step;
                    break;
                }
                if (!s.member || j < 2) {
                    result = -1;
                    break;
                }
                // The member being read is not in the list yet: it comes last.
                const FLENT* member = chain_[j - 2];
                uint32_t index = 0;
                const FLENT* m = static_cast<FLENT_BLK_LST*>(child)->first;
                for (; m != nullptr && m != member; m = m->next)
                    ++index;
                if (index != *s.member) {
                    result = -1;
                    break;
                }
                j -= 2;
            } else {
                if (s.member) {
                    result = -1;
                    break;
                }
                j -= 1;
            }
            ++step;
        }
        if (result == 0) result = static_cast<long>(step);
        cached_ = b;
        cachedSteps_ = result;
        return result;
    }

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

    template <class T>
    T* EntryFor(FLENT_BLK* b, FLENT* earlier, const ChildHeader& h, bool* temporary) {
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
    bool Load(FLENT_BLK* b, FLENT* earlier, const ChildHeader& h, LeafPayload& p) {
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
        if (Hidden(b, h)) {
            TakeSize(*entry, p.PassOver());
        } else {
            p.ReadInto(*entry);
        }
        if (temporary) delete entry;
        return true;
    }

    // Appended only when all of its data came, as in the block reader.
    template <class T>
    bool LoadArray32(FLENT_BLK* b, const ChildHeader& h, LeafPayload& p) {
        T* entry = MakeEntry<T>(io_, h.entryTag, b);
        if (entry == nullptr) return false;
        if (Hidden(b, h)) {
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

    FLENT_IO& io_;
    const Shown& shown_;
    uint32_t distinct_ = 0;  // lists with tag 40 open around the entry read
    std::vector<FLENT*> chain_;
    FLENT_BLK* cached_ = nullptr;  // the block StepsAt answered last, until it closes
    long cachedSteps_ = 0;
};

}  // namespace

void ReadBlockShown(FLENT_BLK* block, FLENT_IO& io, int mode, const Shown& shown) {
    if (io.failed) return;
    TreeArena* const outerArena = io.arena;
    if (mode == READ_ROOT && io.arena == nullptr && io.depth < MAX_BLOCK_DEPTH) {
        if (block->arena == nullptr) block->arena = TreeArena::Create();
        io.arena = block->arena;
    }
    ShallowBuilder builder(io, shown);
    ReadBlockStream(io, block, static_cast<uint16_t>(block->tag), mode, builder);
    io.arena = outerArena;
}

}  // namespace flent::tool
