// SPDX-License-Identifier: Apache-2.0
// The pass-over consumer, with a tree entry beside the record of each child
// the look-ups can find. Entries of the root and of its sizes block are made
// as the tree makes them (appended when new, read again in place on a repeat
// of their class); everything else is passed over.
#include "entries/query_stream.h"

#include "base/alloc.h"
#include "entries/pass_over_consumer.h"

namespace flent {
namespace {

using pass_over::FreeBlock;
using pass_over::NewBlock;
using pass_over::PassBlock;
using pass_over::PassKid;
using pass_over::PassOver;

constexpr uint32_t TAG_SIZES_DATA = 979;
constexpr uint32_t TAG_SIZES_BLOCK = 989;
constexpr uint32_t TAG_SIZES_TEXT = 971;
constexpr uint32_t TAG_SIZES_KIND = 793;

class QueryOver : public PassOver {
  public:
    QueryOver(FLENT_IO& io, FLENT_BLK* root, PassBlock* rootRecord)
        : PassOver(io), root_(root), rootRecord_(rootRecord) {}

    PassBlock* OpenBlock(PassBlock* parent, PassKid* earlier, const ChildHeader& h,
                         bool* temporary) {
        PassBlock* b = PassOver::OpenBlock(parent, earlier, h, temporary);
        if (b == nullptr || *temporary || parent != rootRecord_ || sizesBlock_ != nullptr ||
            h.repeat != Repeat::NEW || (h.wholeTag & 0x3FF) != TAG_SIZES_BLOCK) {
            return b;
        }
        // The root's first block with tag 989: its record belongs to the kid
        // now, and goes with the root's record.
        auto* tree = MakeEntry<FLENT_BLK>(io_, h.wholeTag, root_);
        if (tree == nullptr) return nullptr;
        root_->Append(tree);
        sizesBlock_ = tree;
        sizesRecord_ = b;
        return b;
    }

    template <FLENT_KIND K, LeafForm F>
    bool Leaf(PassBlock* b, PassKid* earlier, const ChildHeader& h, LeafPayload& p) {
        FLENT_BLK* tree = b == rootRecord_ ? root_ : b == sizesRecord_ ? sizesBlock_ : nullptr;
        if (tree == nullptr || !Wanted<K, F>(tree, h)) {
            return PassOver::template Leaf<K, F>(b, earlier, h, p);
        }
        if (h.repeat == Repeat::OTHER_CLASS) return PassOver::template Leaf<K, F>(b, earlier, h, p);
        if (h.repeat == Repeat::AGAIN) {
            FLENT* entry = Found(b, earlier);
            if (entry == nullptr) return PassOver::template Leaf<K, F>(b, earlier, h, p);
            ReadAgain<K>(entry, p);
            earlier->size = SizeOf(entry);
            return true;
        }
        const uint16_t tag = static_cast<uint16_t>(h.entryTag & 0x3FF);
        const bool mayRepeat = h.wholeTag > 1023 || h.entryTag != h.wholeTag;
        if (mayRepeat && Holds(b, tag, h.kind))
            return PassOver::template Leaf<K, F>(b, earlier, h, p);
        return Make<K, F>(b, tree, h, p);
    }

  private:
    // The children the look-ups find, by the block they are in.
    template <FLENT_KIND K, LeafForm F>
    bool Wanted(const FLENT_BLK* tree, const ChildHeader& h) const {
        const uint32_t tag = h.entryTag & 0x3FF;
        constexpr bool text = K == KIND_STR || K == KIND_BSTR;
        if (tree == root_) return text && tag == TAG_SIZES_DATA;
        if (text) return tag == TAG_SIZES_TEXT;
        if constexpr (F == LeafForm::ARRAY32) return h.kind == KIND_LNG && tag == TAG_SIZES_KIND;
        return K == KIND_LNG && tag == TAG_SIZES_KIND;
    }

    static bool Holds(const PassBlock* b, uint16_t tag, FLENT_KIND kind) {
        for (uint32_t i = 0; i < b->count; ++i) {
            if (b->kids[i].tag == tag && b->kids[i].kind == kind) return true;
        }
        return false;
    }

    // The tree entry kept beside a kid's record, or null. Kids move when
    // their block's array grows: they are known by block and place.
    FLENT* Found(const PassBlock* b, const PassKid* k) const {
        const auto at = static_cast<uint32_t>(k - b->kids);
        for (uint32_t i = 0; i < keptCount_; ++i) {
            if (kept_[i].block == b && kept_[i].at == at) return kept_[i].entry;
        }
        return nullptr;
    }

    static uint32_t SizeOf(const FLENT* e) {
        if (e->kind == KIND_STR || e->kind == KIND_BSTR)
            return static_cast<const FLENT_STR*>(e)->length;
        return static_cast<const FLENT_LNG*>(e)->count;
    }

    template <FLENT_KIND K>
    static void ReadAgain(FLENT* entry, LeafPayload& p) {
        if constexpr (K == KIND_STR || K == KIND_BSTR) {
            p.ReadInto(*static_cast<FLENT_STR*>(entry));
        } else {
            p.ReadInto(*static_cast<FLENT_LNG*>(entry));
        }
    }

    // A new child the look-ups find: made, read, appended (an array with a
    // 32-bit count word only when all its data came) and noted.
    template <FLENT_KIND K, LeafForm F>
    bool Make(PassBlock* b, FLENT_BLK* tree, const ChildHeader& h, LeafPayload& p) {
        FLENT* entry = nullptr;
        if constexpr (F == LeafForm::ARRAY32) {
            auto* a = MakeEntry<FLENT_LNG>(io_, h.entryTag, tree);
            if (a == nullptr) return false;
            if (!p.ReadArray32Into(*a)) {
                delete a;
                return true;
            }
            entry = a;
        } else if constexpr (K == KIND_STR || K == KIND_BSTR) {
            using T = std::conditional_t<K == KIND_BSTR, FLENT_BSTR, FLENT_STR>;
            T* s = MakeEntry<T>(io_, h.wholeTag, tree);
            if (s == nullptr) return false;
            p.ReadInto(*s);
            entry = s;
        } else {
            auto* a = MakeEntry<FLENT_LNG>(io_, h.wholeTag, tree);
            if (a == nullptr) return false;
            p.ReadInto(*a);
            entry = a;
        }
        if (keptCount_ == KEPT_MAX) {
            delete entry;
            return false;
        }
        PassKid* k = Keep(b, h.entryTag, h.kind, false);
        if (k == nullptr) {
            delete entry;
            return false;
        }
        tree->Append(entry);
        k->size = SizeOf(entry);
        kept_[keptCount_++] = Kept{b, static_cast<uint32_t>(k - b->kids), entry};
        return true;
    }

    // Each of the four looked-up children is kept at most once per kind.
    static constexpr uint32_t KEPT_MAX = 8;
    struct Kept {
        const PassBlock* block;
        uint32_t at;
        FLENT* entry;
    };

    FLENT_BLK* root_;
    PassBlock* rootRecord_;
    FLENT_BLK* sizesBlock_ = nullptr;
    PassBlock* sizesRecord_ = nullptr;
    Kept kept_[KEPT_MAX] = {};
    uint32_t keptCount_ = 0;
};

// Drops the records appended after `last` (null: all of them).
void DropRecordsAfter(FLENT_IO& io, FLENT_ERR* last) {
    FLENT_ERR* e = last != nullptr ? last->next : io.errFirst;
    while (e != nullptr) {
        FLENT_ERR* next = e->next;
        Free(e);
        e = next;
    }
    if (last != nullptr) {
        last->next = nullptr;
    } else {
        io.errFirst = nullptr;
    }
    io.errLast = last;
}

}  // namespace

void StreamQueryReadRoot(FLENT_BLK* root, FLENT_IO& io) {
    if (io.failed) return;
    FLENT_ERR* const last = io.errLast;
    const uint32_t errors = io.errorCount;
    PassBlock* record = NewBlock();
    if (record == nullptr) {
        io.failed = true;
        if (io.maxSeverity < SEV_ERROR) io.maxSeverity = SEV_ERROR;
        return;
    }
    QueryOver consumer(io, root, record);
    ReadBlockStream(io, record, static_cast<uint16_t>(root->tag), READ_ROOT, consumer);
    FreeBlock(record);
    DropRecordsAfter(io, last);
    io.errorCount = errors;
}

}  // namespace flent
