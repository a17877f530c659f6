// SPDX-License-Identifier: Apache-2.0
#include "entries/pass_over.h"

#include <cstring>

#include "base/alloc.h"
#include "entries/stream_reader.h"

namespace flent {
namespace {

struct PassBlock;

// The first child of one tag and class in a block.
struct PassKid {
    uint16_t tag;  // low 10 bits, as an entry keeps it
    FLENT_KIND kind;
    uint32_t size;     // element count or text length, for inference
    PassBlock* block;  // the child block's record (kind KIND_BLK), else null
};

// From this many kept children on, a block finds them by tag in a table.
constexpr uint32_t KIDS_TABLE_FROM = 32;

// Kids a block keeps without storage of their own.
constexpr uint32_t INLINE_KIDS = 6;

struct PassBlock {
    uint8_t userBytes[8];
    uint16_t number;
    uint16_t nameLength;
    PassKid* kids;  // `inlineKids` until more are kept
    uint32_t count;
    uint32_t capacity;
    uint16_t* firstByTag;  // index + 1 of the first kid of each tag, or null
    PassKid inlineKids[INLINE_KIDS];
};

PassBlock* NewBlock() {
    auto* b = static_cast<PassBlock*>(Alloc(sizeof(PassBlock)));
    if (b == nullptr) return nullptr;
    std::memset(b->userBytes, 0, sizeof b->userBytes);
    b->number = 0;
    b->nameLength = 0;
    b->kids = b->inlineKids;
    b->count = 0;
    b->capacity = INLINE_KIDS;
    b->firstByTag = nullptr;
    return b;
}

void FreeBlock(PassBlock* b) {
    if (b == nullptr) return;
    for (uint32_t i = 0; i < b->count; ++i)
        FreeBlock(b->kids[i].block);
    if (b->kids != b->inlineKids) Free(b->kids);
    Free(b->firstByTag);
    Free(b);
}

class PassOver {
  public:
    using Block = PassBlock*;
    using Entry = PassKid*;

    explicit PassOver(FLENT_IO& io) : io_(io) {}

    static PassKid* Earlier(PassBlock* b, uint16_t wholeTag) {
        if (wholeTag > 1023) return nullptr;
        if (b->firstByTag != nullptr) {
            const uint16_t i = b->firstByTag[wholeTag];
            return i == 0 ? nullptr : &b->kids[i - 1];
        }
        for (uint32_t i = 0; i < b->count; ++i)
            if (b->kids[i].tag == wholeTag) return &b->kids[i];
        return nullptr;
    }
    static FLENT_KIND KindOf(const PassKid* k) { return k->kind; }
    static void NoteTags(const PassBlock* b, SeenTags& seen) {
        for (uint32_t i = 0; i < b->count; ++i)
            seen.Note(b->kids[i].tag);
    }
    static uint8_t UserByte(const PassBlock* b, uint32_t slot) { return b->userBytes[slot]; }
    static void SetUserByte(PassBlock* b, uint32_t slot, uint8_t v) { b->userBytes[slot] = v; }
    static uint16_t BlockNumber(const PassBlock* b) { return b->number; }
    static void SetBlockNumber(PassBlock* b, uint16_t n) { b->number = n; }
    static uint16_t NameLength(const PassBlock* b) { return b->nameLength; }
    // The reader passes over the name's bytes; the length stays, as a block's
    // nameLength does when its name came short.
    static void Name(PassBlock* b, NamePayload& p) { b->nameLength = p.Length(); }
    static InferenceFacts Facts(const PassBlock* b) {
        InferenceFacts f{};
        for (uint32_t i = 0; i < b->count; ++i) {
            const PassKid& k = b->kids[i];
            if (!f.flt94 && k.tag == 94 && k.kind == KIND_FLT) {
                f.flt94 = true;
                f.fltCount = k.size;
            } else if (!f.lng98 && k.tag == 98 && k.kind == KIND_LNG) {
                f.lng98 = true;
                f.lngCount = k.size;
            } else if (!f.str95 && k.tag == 95 && (k.kind == KIND_STR || k.kind == KIND_BSTR)) {
                f.str95 = true;
                f.strLength = k.size;
            }
        }
        return f;
    }

    PassBlock* OpenBlock(PassBlock* parent, PassKid* earlier, const ChildHeader& h,
                         bool* temporary) {
        *temporary = false;
        if (h.repeat == Repeat::AGAIN) {
            // A reopened block finds its kids by a table again when it has many.
            PassBlock* b = earlier->block;
            if (b->firstByTag == nullptr && b->count >= KIDS_TABLE_FROM) BuildTable(b);
            return b;
        }
        PassBlock* b = NewBlock();
        if (b == nullptr) return nullptr;
        if (h.repeat == Repeat::OTHER_CLASS) {
            *temporary = true;
            return b;
        }
        PassKid* k = Keep(parent, h.wholeTag, KIND_BLK, h.wholeTag > 1023);
        if (k == nullptr) {
            FreeBlock(b);
            return nullptr;
        }
        if (k != &kept_) {
            k->block = b;
        } else {
            // Not the first of its tag and class: never found again.
            *temporary = true;
        }
        return b;
    }
    // A closed block is kept only in case its tag comes again: its table
    // goes and its kids take no more room than they need.
    static void CloseBlock(PassBlock* b, bool temporary) {
        if (temporary) {
            FreeBlock(b);
            return;
        }
        Free(b->firstByTag);
        b->firstByTag = nullptr;
        if (b->kids != b->inlineKids && b->count < b->capacity) {
            void* kids = Realloc(b->kids, sizeof(PassKid) * b->count);
            if (kids != nullptr) {
                b->kids = static_cast<PassKid*>(kids);
                b->capacity = b->count;
            }
        }
    }
    PassKid* OpenList(PassBlock* parent, PassKid* earlier, const ChildHeader& h, bool*) {
        if (h.repeat == Repeat::AGAIN) return earlier;
        if (h.repeat == Repeat::OTHER_CLASS) return &kept_;
        return Keep(parent, h.wholeTag, KIND_BLK_LST, h.wholeTag > 1023);
    }
    static void CloseList(PassKid*, bool) {}
    static PassBlock* OpenMember(PassKid*, uint16_t) { return NewBlock(); }
    // No member is looked at again by the rules of reading.
    static void CloseMember(PassKid*, PassBlock* member) { FreeBlock(member); }

    template <FLENT_KIND, LeafForm>
    bool Leaf(PassBlock* b, PassKid* earlier, const ChildHeader& h, LeafPayload& p) {
        const bool failedBefore = io_.failed;
        const uint32_t size = p.PassOver();
        if (h.repeat == Repeat::AGAIN) {
            earlier->size = size;
            return true;
        }
        if (h.repeat == Repeat::OTHER_CLASS) return true;
        // An array with a 32-bit count word is kept only when all its data came.
        if (h.form == LeafForm::ARRAY32 && h.count != 0 && io_.failed && !failedBefore) return true;
        PassKid* k = Keep(b, h.entryTag, h.kind, h.wholeTag > 1023 || h.entryTag != h.wholeTag);
        if (k == nullptr) return false;
        k->size = size;
        return true;
    }

  private:
    // The record of a new child of `b`. A child whose tag and class an earlier
    // child has is answered with a scratch record: no rule finds it. Null
    // when storage cannot be had.
    // `mayRepeat`: the child was not looked up under the tag it takes (a wide
    // tag, or doubles under 288 taking 290), so a kid of its tag and class
    // may be kept already.
    PassKid* Keep(PassBlock* b, uint32_t entryTag, FLENT_KIND kind, bool mayRepeat) {
        const uint16_t tag = static_cast<uint16_t>(entryTag & 0x3FF);
        if (mayRepeat && (b->firstByTag == nullptr || b->firstByTag[tag] != 0)) {
            for (uint32_t i = 0; i < b->count; ++i) {
                if (b->kids[i].tag == tag && b->kids[i].kind == kind) {
                    kept_ = PassKid{tag, kind, 0, nullptr};
                    return &kept_;
                }
            }
        }
        if (b->count == b->capacity) {
            const uint32_t capacity = b->capacity * 2;
            const bool inlined = b->kids == b->inlineKids;
            void* kids = inlined ? Alloc(sizeof(PassKid) * capacity)
                                 : Realloc(b->kids, sizeof(PassKid) * capacity);
            if (kids == nullptr) return nullptr;
            if (inlined) std::memcpy(kids, b->inlineKids, sizeof b->inlineKids);
            b->kids = static_cast<PassKid*>(kids);
            b->capacity = capacity;
        }
        b->kids[b->count] = PassKid{tag, kind, 0, nullptr};
        ++b->count;
        if (b->firstByTag == nullptr && b->count >= KIDS_TABLE_FROM) {
            BuildTable(b);
        } else if (b->firstByTag != nullptr && b->firstByTag[tag] == 0) {
            b->firstByTag[tag] = static_cast<uint16_t>(b->count);
        }
        return &b->kids[b->count - 1];
    }

    // The first kid of each tag; without storage for it, kids are walked.
    static void BuildTable(PassBlock* b) {
        b->firstByTag = static_cast<uint16_t*>(AllocZeroed(sizeof(uint16_t) * 1024));
        if (b->firstByTag == nullptr) return;
        for (uint32_t i = b->count; i-- > 0;)
            b->firstByTag[b->kids[i].tag] = static_cast<uint16_t>(i + 1);
    }

    FLENT_IO& io_;
    PassKid kept_{};
};

}  // namespace

void PassOverBlock(FLENT_IO& io, uint16_t blockTag, int mode) {
    if (io.failed) return;
    PassBlock* root = NewBlock();
    if (root == nullptr) {
        io.Fail(DIAG_NOMEM_ENTRY, blockTag, 0);
        return;
    }
    PassOver consumer(io);
    ReadBlockStream(io, root, blockTag, mode, consumer);
    FreeBlock(root);
}

}  // namespace flent
