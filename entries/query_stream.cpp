// SPDX-License-Identifier: Apache-2.0
// A consumer that keeps, of each block, a bit per tag it holds, its
// attributes, and a record only for the children whose class a later entry
// of their tag is judged by: nested blocks and lists (which a later word of
// their tag reopens), the leaves block-number inference looks at (in blocks
// with tag 3) and the entries the look-ups find (in the root and its sizes
// block, made as the tree makes them). Of every other leaf a later word
// with its tag needs only to know that it is there: whether of its own class
// or not, such a word is passed over with the same diagnostics.
#include "entries/query_stream.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "base/alloc.h"
#include "entries/stream_reader.h"

namespace flent {
namespace {

constexpr uint32_t TAG_SIZES_DATA = 979;
constexpr uint32_t TAG_SIZES_BLOCK = 989;
constexpr uint32_t TAG_SIZES_TEXT = 971;
constexpr uint32_t TAG_SIZES_KIND = 793;
constexpr uint32_t TAG_INFERRED = 3;

// The class of a leaf whose class no rule asks for.
constexpr FLENT_KIND KIND_PASSED = 0xFF;

struct QBlock;

// The first child of its tag, when its class matters.
struct QKid {
    uint16_t tag;
    FLENT_KIND kind;
    uint32_t size;  // element count or text length (inference)
    QBlock* block;  // a nested block's record
    FLENT* entry;   // a looked-up entry of the tree
};

constexpr uint32_t INLINE_KIDS = 1;

// The first float array 94, long array 98 and string or blob 95 of a block.
struct Inference {
    bool set[3];
    uint32_t size[3];
};

struct QBlock {
    uint64_t present[16];  // bit t: the block holds a child of tag t
    uint8_t userBytes[8];
    uint16_t number;
    uint16_t nameLength;
    uint16_t tag;
    uint32_t count;
    uint32_t capacity;
    QKid* kids;       // `inlineKids` until more are kept
    FLENT_BLK* tree;  // the root or the sizes block, else null
    Inference infer;  // blocks with tag 3
    QKid inlineKids[INLINE_KIDS];
};

QBlock* NewBlock(uint16_t tag) {
    auto* b = static_cast<QBlock*>(Alloc(sizeof(QBlock)));
    if (b == nullptr) return nullptr;
    std::memset(static_cast<void*>(b), 0, offsetof(QBlock, inlineKids));
    b->tag = tag;
    b->kids = b->inlineKids;
    b->capacity = INLINE_KIDS;
    return b;
}

void FreeBlock(QBlock* b) {
    if (b == nullptr) return;
    for (uint32_t i = 0; i < b->count; ++i)
        FreeBlock(b->kids[i].block);
    if (b->kids != b->inlineKids) Free(b->kids);
    Free(b);
}

inline bool Present(const QBlock* b, uint32_t tag) {
    return (b->present[tag >> 6] >> (tag & 63) & 1) != 0;
}
inline void MarkPresent(QBlock* b, uint32_t tag) {
    b->present[tag >> 6] |= uint64_t{1} << (tag & 63);
}

// Which inference slot a child of (tag, kind) fills, or -1.
inline int InferenceSlot(uint32_t tag, FLENT_KIND kind) {
    if (tag == 94) return kind == KIND_FLT ? 0 : -1;
    if (tag == 98) return kind == KIND_LNG ? 1 : -1;
    if (tag == 95) return kind == KIND_STR || kind == KIND_BSTR ? 2 : -1;
    return -1;
}

class QueryConsumer {
  public:
    using Block = QBlock*;
    using Entry = QKid*;

    QueryConsumer(FLENT_IO& io, FLENT_BLK* root, QBlock* rootRecord)
        : io_(io), root_(root), rootRecord_(rootRecord) {
        rootRecord->tree = root;
    }

    QKid* Earlier(QBlock* b, uint16_t wholeTag) {
        if (wholeTag > 1023 || !Present(b, wholeTag)) return nullptr;
        for (uint32_t i = 0; i < b->count; ++i)
            if (b->kids[i].tag == wholeTag) return &b->kids[i];
        passed_ = QKid{wholeTag, KIND_PASSED, 0, nullptr, nullptr};
        return &passed_;
    }
    static FLENT_KIND KindOf(const QKid* k) { return k->kind; }
    static void NoteTags(const QBlock* b, SeenTags& seen) {
        for (uint32_t w = 0; w < 16; ++w) {
            for (uint64_t bits = b->present[w]; bits != 0; bits &= bits - 1)
                seen.Note(64 * w + static_cast<uint32_t>(std::countr_zero(bits)));
        }
    }
    static uint8_t UserByte(const QBlock* b, uint32_t slot) { return b->userBytes[slot]; }
    static void SetUserByte(QBlock* b, uint32_t slot, uint8_t v) { b->userBytes[slot] = v; }
    static uint16_t BlockNumber(const QBlock* b) { return b->number; }
    static void SetBlockNumber(QBlock* b, uint16_t n) { b->number = n; }
    static uint16_t NameLength(const QBlock* b) { return b->nameLength; }
    // The reader passes over the name's bytes; the length stays, as a block's
    // nameLength does when its name came short.
    static void Name(QBlock* b, NamePayload& p) { b->nameLength = p.Length(); }
    static InferenceFacts Facts(const QBlock* b) {
        const Inference& f = b->infer;
        return {f.set[0], f.set[1], f.set[2], f.size[0], f.size[1], f.size[2]};
    }

    QBlock* OpenBlock(QBlock* parent, QKid* earlier, const ChildHeader& h, bool* temporary) {
        *temporary = false;
        if (h.repeat == Repeat::AGAIN) return earlier->block;
        const uint16_t tag = static_cast<uint16_t>(h.wholeTag & 0x3FF);
        QBlock* b = NewBlock(tag);
        if (b == nullptr) return nullptr;
        if (h.repeat == Repeat::OTHER_CLASS) {
            *temporary = true;
            return b;
        }
        // A new block of the tree. The root's first block with tag 989 is the
        // sizes block.
        if (parent == rootRecord_ && tag == TAG_SIZES_BLOCK && sizesBlock_ == nullptr) {
            auto* tree = MakeEntry<FLENT_BLK>(io_, h.wholeTag, root_);
            if (tree == nullptr) {
                FreeBlock(b);
                return nullptr;
            }
            root_->Append(tree);
            sizesBlock_ = tree;
            b->tree = tree;
        }
        if (Present(parent, tag)) {
            // A wide tag: no later word finds it.
            *temporary = true;
            return b;
        }
        QKid* k = AddKid(parent, tag, KIND_BLK);
        if (k == nullptr) {
            FreeBlock(b);
            return nullptr;
        }
        k->block = b;
        return b;
    }
    static void CloseBlock(QBlock* b, bool temporary) {
        if (temporary) FreeBlock(b);
    }
    QKid* OpenList(QBlock* parent, QKid* earlier, const ChildHeader& h, bool*) {
        if (h.repeat == Repeat::AGAIN) return earlier;
        const uint16_t tag = static_cast<uint16_t>(h.wholeTag & 0x3FF);
        if (h.repeat == Repeat::OTHER_CLASS || Present(parent, tag)) return &passed_;
        return AddKid(parent, tag, KIND_BLK_LST);
    }
    static void CloseList(QKid*, bool) {}
    static QBlock* OpenMember(QKid*, uint16_t listTag) {
        return NewBlock(static_cast<uint16_t>(listTag & 0x3FF));
    }
    // No member is looked at again by the rules of reading.
    static void CloseMember(QKid*, QBlock* member) { FreeBlock(member); }

    template <FLENT_KIND K, LeafForm F>
    FLENT_STREAM_INLINE bool Leaf(QBlock* b, QKid* earlier, const ChildHeader& h, LeafPayload& p) {
        const uint16_t tag = static_cast<uint16_t>(h.entryTag & 0x3FF);
        // Most leaves: passed over, their tag noted.
        if (b->tree == nullptr && b->tag != TAG_INFERRED) [[likely]] {
            const bool failedBefore = io_.failed;
            p.PassOver();
            if (h.repeat == Repeat::NEW && !Array32Dropped(h, failedBefore)) MarkPresent(b, tag);
            return true;
        }
        return Noted<K, F>(b, earlier, h, p, tag);
    }

  private:
    // An array with a 32-bit count word is made only when all its data came.
    bool Array32Dropped(const ChildHeader& h, bool failedBefore) const {
        return h.form == LeafForm::ARRAY32 && h.count != 0 && io_.failed && !failedBefore;
    }

    // A leaf of the root, of the sizes block or of a block with tag 3.
    template <FLENT_KIND K, LeafForm F>
    bool Noted(QBlock* b, QKid* earlier, const ChildHeader& h, LeafPayload& p, uint16_t tag) {
        if (h.repeat == Repeat::OTHER_CLASS) {
            p.PassOver();
            return true;
        }
        const FLENT_KIND kind = h.kind;
        const int slot = b->tag == TAG_INFERRED ? InferenceSlot(tag, kind) : -1;
        const bool wanted = b->tree != nullptr && Wanted<K, F>(b, h, tag);
        if (h.repeat == Repeat::AGAIN) {
            // Only a kid is of the same class: it is read again in place.
            uint32_t size = 0;
            if (earlier->entry != nullptr) {
                ReadAgain<K>(earlier->entry, p);
                size = SizeOf(earlier->entry);
            } else {
                size = p.PassOver();
            }
            earlier->size = size;
            const int again = b->tag == TAG_INFERRED ? InferenceSlot(tag, earlier->kind) : -1;
            // The first child of its tag, when of the class inference reads,
            // is also the first of that class.
            if (again >= 0 && b->infer.set[again]) b->infer.size[again] = size;
            return true;
        }
        const bool failedBefore = io_.failed;
        FLENT* entry = nullptr;
        uint32_t size = 0;
        if (wanted && !TreeHolds(b->tree, tag, kind)) {
            if (!Make<K, F>(b->tree, h, p, &entry)) return false;
            if (entry == nullptr) return true;  // an ARRAY32 cut short
            size = SizeOf(entry);
        } else {
            size = p.PassOver();
            if (Array32Dropped(h, failedBefore)) return true;
        }
        const bool first = !Present(b, tag);
        MarkPresent(b, tag);
        if (slot >= 0 && !b->infer.set[slot]) {
            b->infer.set[slot] = true;
            b->infer.size[slot] = size;
        }
        // The first child of a looked-at tag, whatever its class, decides
        // whether a later one is read again.
        const bool inferenceTag = b->tag == TAG_INFERRED && (tag == 94 || tag == 95 || tag == 98);
        if (first && (wanted || inferenceTag)) {
            QKid* k = AddKid(b, tag, kind);
            if (k == nullptr) return false;
            k->size = size;
            k->entry = entry;
        }
        return true;
    }

    template <FLENT_KIND K, LeafForm F>
    bool Wanted(const QBlock* b, const ChildHeader& h, uint16_t tag) const {
        constexpr bool text = K == KIND_STR || K == KIND_BSTR;
        if (b == rootRecord_) return text && tag == TAG_SIZES_DATA;
        if (text) return tag == TAG_SIZES_TEXT;
        if constexpr (F == LeafForm::ARRAY32) return h.kind == KIND_LNG && tag == TAG_SIZES_KIND;
        return K == KIND_LNG && tag == TAG_SIZES_KIND;
    }

    static bool TreeHolds(const FLENT_BLK* tree, uint16_t tag, FLENT_KIND kind) {
        for (const FLENT* c = tree->first; c != nullptr; c = c->next)
            if (c->tag == tag && c->kind == kind) return true;
        return false;
    }

    static uint32_t SizeOf(const FLENT* e) {
        if (e->kind == KIND_STR || e->kind == KIND_BSTR) {
            return static_cast<const FLENT_STR*>(e)->length;
        }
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

    // A looked-up entry, made and read as the tree makes it and appended;
    // *made stays null for an ARRAY32 cut short. False without storage.
    template <FLENT_KIND K, LeafForm F>
    bool Make(FLENT_BLK* tree, const ChildHeader& h, LeafPayload& p, FLENT** made) {
        if constexpr (F == LeafForm::ARRAY32) {
            auto* a = MakeEntry<FLENT_LNG>(io_, h.entryTag, tree);
            if (a == nullptr) return false;
            if (!p.ReadArray32Into(*a)) {
                delete a;
                return true;
            }
            *made = a;
        } else if constexpr (K == KIND_STR || K == KIND_BSTR) {
            using T = std::conditional_t<K == KIND_BSTR, FLENT_BSTR, FLENT_STR>;
            T* s = MakeEntry<T>(io_, h.wholeTag, tree);
            if (s == nullptr) return false;
            p.ReadInto(*s);
            *made = s;
        } else {
            auto* a = MakeEntry<FLENT_LNG>(io_, h.wholeTag, tree);
            if (a == nullptr) return false;
            p.ReadInto(*a);
            *made = a;
        }
        tree->Append(*made);
        return true;
    }

    static QKid* AddKid(QBlock* b, uint16_t tag, FLENT_KIND kind) {
        if (b->count == b->capacity) {
            const uint32_t capacity = b->capacity * 2;
            const bool inlined = b->kids == b->inlineKids;
            void* kids = inlined ? Alloc(sizeof(QKid) * capacity)
                                 : Realloc(b->kids, sizeof(QKid) * capacity);
            if (kids == nullptr) return nullptr;
            if (inlined) std::memcpy(kids, b->inlineKids, sizeof b->inlineKids);
            b->kids = static_cast<QKid*>(kids);
            b->capacity = capacity;
        }
        MarkPresent(b, tag);
        b->kids[b->count] = QKid{tag, kind, 0, nullptr, nullptr};
        return &b->kids[b->count++];
    }

    FLENT_IO& io_;
    FLENT_BLK* root_;
    QBlock* rootRecord_;
    FLENT_BLK* sizesBlock_ = nullptr;
    QKid passed_{};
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
    // The records dropped may hold path levels the next record would share.
    io.pathKept = 0;
}

}  // namespace

void StreamQueryReadRoot(FLENT_BLK* root, FLENT_IO& io) {
    if (io.failed) return;
    FLENT_ERR* const last = io.errLast;
    const uint32_t errors = io.errorCount;
    QBlock* record = NewBlock(static_cast<uint16_t>(root->tag));
    if (record == nullptr) {
        io.failed = true;
        if (io.maxSeverity < SEV_ERROR) io.maxSeverity = SEV_ERROR;
        return;
    }
    QueryConsumer consumer(io, root, record);
    ReadBlockStream(io, record, static_cast<uint16_t>(root->tag), READ_ROOT, consumer);
    FreeBlock(record);
    DropRecordsAfter(io, last);
    io.errorCount = errors;
}

}  // namespace flent
