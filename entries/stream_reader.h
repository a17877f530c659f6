// SPDX-License-Identifier: Apache-2.0
// The streaming reader: walks one block of an entry stream, up to its end
// marker, with every rule of reading, and hands each entry to a consumer as
// it comes. It builds nothing itself; the tree (ReadBlockBody) is one
// consumer of it.
//
// It is a visitor: the reader drives the walk and calls the consumer, a
// class given at compile time, so that the calls are inlined and a consumer
// that builds a tree costs what a reader written for the tree would. The
// payload of a leaf stays in the reader's hands while the consumer looks at
// it: the consumer reads it into storage of its own or passes over it, and
// what the consumer leaves is passed over when it returns, so that every
// short read and every refusal is judged in one place.
//
// Rules the reader applies (a consumer sees their outcome only):
// - attribute words: user bytes, block number and name, each with its
//   warning (1, 2, 3) when the block already has one;
// - a tag that comes again in the same block: diagnostic 29 (not for list
//   members); an entry of the same class is read again in place (the leaf
//   or block is handed over as `Repeat::AGAIN` together with the earlier
//   entry), one of another class is read and dropped (`Repeat::OTHER_CLASS`);
//   an array with a 32-bit count word whose tag comes again is passed over;
// - in root mode the root's own strings and blobs with tags 12, 37 and 316
//   are passed over, and the first blob with tag 580 of the stream is not
//   handed over at all: its position goes to `io.blobPos`, its payload is
//   passed over;
// - unknown sub-codes (warning 5) and wire types (nothing) carry no payload;
// - blocks nested deeper than MAX_BLOCK_DEPTH are refused (43), the root
//   being level 1 and list members counting;
// - block-number inference when a block with tag 3 closes;
// - every failure sets the failure flag, which ends the block and every
//   enclosing one; storage a consumer cannot have becomes the diagnostic of
//   the form (30 for an entry, 39 for a list member).
// The reader reports every member of a block list, also under
// TAG_DISTINCT_LIST: dropping a member equal to an earlier one is the tree's
// business, not a rule of reading.
//
// Memory: the reader holds nothing on the heap. Each open block costs one
// frame (a 128-byte set of the tags seen), so its memory is bounded by the
// nesting depth. What the repeat rules must know about earlier entries of an
// open block (which tags it holds and of which class, which attributes it
// has, what inference needs) the consumer answers, since it is what the
// consumer keeps; see the consumer contract below.
//
// The consumer `C` provides (B is `C::Block`, E is `C::Entry`, both
// pointer-like, null meaning none):
//   E    Earlier(B b, uint16_t wholeTag);  // first entry of b whose tag is
//                                          // wholeTag (<= 1023), else null
//   FLENT_KIND KindOf(E e);
//   void NoteTags(B b, SeenTags& seen);    // the tags b already holds
//   uint8_t UserByte(B b, uint32_t slot); void SetUserByte(B, slot, value);
//   uint16_t BlockNumber(B b);            void SetBlockNumber(B, number);
//   uint16_t NameLength(B b);
//   void Name(B b, NamePayload& p);       // may leave p to the reader
//   InferenceFacts Facts(B b);
//   B    OpenBlock(B parent, E earlier, const ChildHeader& h, bool* temporary);
//   void CloseBlock(B b, bool temporary);
//   E    OpenList(B parent, E earlier, const ChildHeader& h, bool* temporary);
//   B    OpenMember(E list, uint16_t listTag);
//   void CloseMember(E list, B member);
//   void CloseList(E list, bool temporary);
//   template <FLENT_KIND K, LeafForm F>     // the class and form, known at
//   bool Leaf(B b, E earlier, const ChildHeader& h, LeafPayload& p);  // compile
//                                          // time (K is 0 for ARRAY32: see h.kind)
// OpenBlock, OpenList, OpenMember and Leaf answer null (false) when the
// consumer has no storage for the entry; the reader then reports it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "../stream/diag_codes.h"
#include "../stream/flent_io.h"
#include "block_reader.h"
#include "element_decode.h"
#include "entry.h"

// The walk's steps for one child are inlined into the block's loop, as one
// function written for one consumer would have them.
#if defined(__GNUC__)
#define FLENT_STREAM_INLINE [[gnu::always_inline]] inline
#else
#define FLENT_STREAM_INLINE inline
#endif

namespace flent {

// How an entry stands to what its block already holds.
enum class Repeat : uint8_t {
    NEW,          // no earlier entry with its tag
    AGAIN,        // an earlier entry of its class: it is read again in place
    OTHER_CLASS,  // an earlier entry of another class: read, then dropped
};

// The forms of a leaf's payload.
enum class LeafForm : uint8_t {
    SHORT,    // element count from the header word
    COUNTED,  // a 16-bit element count first
    TEXT16,   // a string or blob with a 16-bit length
    TEXT32,   // a string or blob with a 32-bit length
    ARRAY32,  // an array with a 32-bit count word (read by the reader, never a repeat)
};

// One child entry as its header word (and, for ARRAY32, its count word) gives it.
struct ChildHeader {
    uint16_t wholeTag;  // the tag as the word has it (10, 14 or 16 bits)
    uint16_t entryTag;  // the tag the entry takes: wholeTag, or 290 for doubles under 288
    FLENT_KIND kind;    // the class the form makes (KIND_STR or KIND_BSTR for text)
    LeafForm form;
    Repeat repeat;
    uint32_t count;  // SHORT and ARRAY32: the element count; else 0 (it is in the payload)
};

// What block-number inference asks of a closing block: its first float
// array with tag 94, long array with tag 98 and string or blob with tag 95.
struct InferenceFacts {
    bool flt94, lng98, str95;
    uint32_t fltCount, lngCount, strLength;
};

// The tags (0 to 1023) an open block may already hold an entry of: a clear
// bit means it holds none, so the consumer is not asked. Bits are set for
// the entries the block holds when its read begins and for the low 10 bits
// of every child's whole tag read since.
class SeenTags {
  public:
    // Whole tags above 1023 never match an entry's tag.
    bool Maybe(uint32_t wholeTag) const {
        return wholeTag <= 1023 && (bits_[wholeTag >> 6] >> (wholeTag & 63) & 1) != 0;
    }
    // An entry keeps the low 10 bits of the whole tag it was read with.
    void Note(uint32_t wholeTag) {
        const uint32_t t = wholeTag & 0x3FF;
        bits_[t >> 6] |= uint64_t{1} << (t & 63);
    }

  private:
    uint64_t bits_[16] = {};
};

// ------------------------------------------------------------ payloads

// Passing over payloads without keeping them, with every diagnostic and
// refusal that reading them into an entry of the form gives (but for
// storage), with the entry's tag (the block's `blockTag` for data of an
// ARRAY32 cut short, as when it is read). Returns what the entry would hold:
// the element count of an array (0 when its count word or, for ARRAY32, its
// data failed), the bytes of a text that arrived.
uint32_t PassOverLeaf(FLENT_IO& io, const ChildHeader& h, uint16_t blockTag);
// The text read of a name without storage: `length` bytes read and dropped,
// a shortfall reported as FLENT_IO::ReadText would. Returns the bytes that
// did not arrive.
uint32_t PassOverText(FLENT_IO& io, uint32_t length, uint16_t contextTag);
// Reads the data of an ARRAY32 leaf (`count` elements of `elementSize`
// bytes) into fresh seam storage, holding no more than the stream can
// deliver. On success returns the storage (null for 0 bytes) and sets *ok;
// otherwise reports (no storage: (16, noMemory, blockTag, 0xFFFF); cut short:
// (16, shortRead, blockTag, 2)), sets the failure flag and returns null.
void* ReadArray32Data(FLENT_IO& io, uint32_t count, uint32_t elementSize, uint16_t noMemory,
                      uint16_t shortRead, uint16_t blockTag, bool* ok);

// A leaf's payload while the consumer looks at it. The consumer reads it
// into an entry of its own (ReadInto, with the element readers) or passes
// over it; what it leaves is passed over.
class LeafPayload {
  public:
    LeafPayload(FLENT_IO& io, const ChildHeader& h, uint16_t blockTag)
        : io_(io), h_(h), blockTag_(blockTag) {}
    LeafPayload(const LeafPayload&) = delete;
    LeafPayload& operator=(const LeafPayload&) = delete;

    // Reads the payload into `entry`, whose class the form makes (FLENT_INT,
    // FLENT_LNG, FLENT_FLT, FLENT_DBL for arrays other than ARRAY32; FLENT_STR
    // or FLENT_BSTR for text), replacing what it held.
    template <class T>
    FLENT_STREAM_INLINE void ReadInto(T& entry) {
        taken_ = true;
        if constexpr (std::is_base_of_v<FLENT_STR, T>) {
            if (h_.form == LeafForm::TEXT32) {
                entry.ReadLarge(io_);
            } else {
                entry.FLENT_STR::Read(io_);
            }
        } else {
            if (h_.form == LeafForm::SHORT) {
                entry.count = h_.count;
                entry.T::Read(io_);  // the exact class is known: no virtual call
            } else {
                entry.ReadCounted(io_);
            }
        }
    }
    // ARRAY32: reads all `count` elements into `entry` (empty), as native
    // numbers with the array key removed. False, with the diagnostic and the
    // failure flag, when storage cannot be had or the data is cut short; the
    // entry is then left empty.
    template <class T>
    bool ReadArray32Into(T& entry) {
        taken_ = true;
        constexpr bool isInt = std::is_same_v<T, FLENT_INT>;
        constexpr bool isLng = std::is_same_v<T, FLENT_LNG>;
        const uint16_t noMemory = isInt ? DIAG_NOMEM_INT : isLng ? DIAG_NOMEM_LNG : DIAG_NOMEM_FLT;
        const uint16_t shortRead = isInt   ? DIAG_INT_DATA_SHORT
                                   : isLng ? DIAG_LNG_DATA_SHORT
                                           : DIAG_FLT_DATA_SHORT;
        bool ok = false;
        void* data = ReadArray32Data(io_, h_.count, sizeof(*entry.data), noMemory, shortRead,
                                     blockTag_, &ok);
        if (!ok) return false;
        entry.data = static_cast<decltype(entry.data)>(data);
        Decode(entry.data, h_.count, io_.key);
        entry.count = h_.count;
        return true;
    }
    // Passes over the payload (see PassOverLeaf) and says what an entry
    // reading it would hold: its element count or its text's length.
    uint32_t PassOver() {
        taken_ = true;
        return PassOverLeaf(io_, h_, blockTag_);
    }
    const ChildHeader& Header() const { return h_; }
    bool Taken() const { return taken_; }

  private:
    FLENT_IO& io_;
    const ChildHeader& h_;
    uint16_t blockTag_;
    bool taken_ = false;
};

// A block name's bytes while the consumer looks at them.
class NamePayload {
  public:
    NamePayload(FLENT_IO& io, uint16_t length, uint16_t blockTag)
        : io_(io), length_(length), blockTag_(blockTag) {}
    NamePayload(const NamePayload&) = delete;
    NamePayload& operator=(const NamePayload&) = delete;
    // Reads the name into `storage` (length + 1 bytes) and ends it with a
    // zero byte; bytes that do not arrive read as zeros.
    void ReadInto(char* storage) {
        taken_ = true;
        io_.ReadText(storage, length_, blockTag_);
    }
    void PassOver() {
        taken_ = true;
        PassOverText(io_, length_, blockTag_);
    }
    uint16_t Length() const { return length_; }
    bool Taken() const { return taken_; }

  private:
    FLENT_IO& io_;
    uint16_t length_;
    uint16_t blockTag_;
    bool taken_ = false;
};

// ------------------------------------------------------------ the walk

namespace stream_detail {

constexpr uint32_t TAG_BLOCK_NUMBER_SOURCE = 3;  // blocks whose number may be inferred
constexpr uint32_t TAG_DOUBLES = 288;            // count word of bits 31-30 = 00 counts doubles
constexpr uint32_t TAG_DOUBLES_ENTRY = 290;
constexpr uint32_t TAG_DEFERRED_BLOB = 580;

inline bool RootSkipsTag(uint32_t wholeTag) {
    return wholeTag == 12 || wholeTag == 37 || wholeTag == 316;
}

struct WordFields {
    uint16_t type;
    uint16_t count;
    uint16_t tag;
};

inline WordFields FieldsOf(const HeaderLayout& l, uint32_t word) {
    return {static_cast<uint16_t>((word >> l.typeShift) & l.typeMask),
            static_cast<uint16_t>((word >> l.countShift) & l.countMask),
            static_cast<uint16_t>(word & l.tagMask)};
}

// Payloads the walk passes over by moving on (never by reading).
void PassOver16(FLENT_IO& io, uint16_t wholeTag);
void PassOver32(FLENT_IO& io, uint16_t wholeTag);
void PassOverArray32(FLENT_IO& io, uint16_t wholeTag);
// The first blob with tag 580 in the stream: true when it was taken here.
bool DeferBlob(FLENT_IO& io, uint16_t wholeTag, uint16_t subCode);
// The count word of a new ARRAY32 child: fills kind, entryTag and count of
// `h`; false when the child is refused (the flag is then set).
bool ReadArray32Header(FLENT_IO& io, ChildHeader& h);
// Whether inference gives a block with these facts a number, and which.
uint16_t InferredNumber(const InferenceFacts& f);

// What the walk must enter after a child's header, once the helper that
// found it has returned (so that a level of nesting costs a small frame).
enum class Enter : uint8_t { NOTHING, BLOCK, LIST };

template <class C>
class Walk {
  public:
    using B = typename C::Block;
    using E = typename C::Entry;

    Walk(FLENT_IO& io, C& consumer) : io_(io), c_(consumer) {}

    void Body(B block, uint16_t blockTag, int mode) {
        if (io_.failed) return;
        // A block that would be nested deeper than the limit (the root is
        // level 1, list members count) is not read; it stays, empty.
        if (io_.depth >= MAX_BLOCK_DEPTH) {
            io_.Fail(DIAG_NESTED_TOO_DEEP, blockTag, MAX_BLOCK_DEPTH);
            return;
        }
        // The open blocks' tags name the path of a diagnostic raised below.
        io_.openTags[io_.depth] = blockTag;
        ++io_.depth;
        SeenTags seen;
        c_.NoteTags(block, seen);
        uint32_t word = 0;
        // The layout is taken once for the block: no entry's read changes it.
        const HeaderLayout layout = HeaderLayoutOf(io_.Layout());
        bool ended = false;
        while (io_.ReadHeaderWord(&word, blockTag)) {
            const WordFields w = FieldsOf(layout, word);
            if (w.type == WT_EXT && w.count == SC_END) {
                ended = true;
                break;
            }
            if (w.type == WT_ATTR) {
                Attribute(block, blockTag, word);
                continue;
            }
            Nested n = Child(block, blockTag, mode, w, seen.Maybe(w.tag));
            seen.Note(w.tag);
            if (n.enter == Enter::BLOCK) {
                Body(n.block, n.tag, READ_NESTED);
                c_.CloseBlock(n.block, n.temporary);
            } else if (n.enter == Enter::LIST) {
                Member(n.list, n.tag);
                c_.CloseList(n.list, n.temporary);
            }
        }
        if (!ended && io_.stopDepth == 0) io_.stopDepth = io_.depth;
        Infer(block, blockTag);
        --io_.depth;
    }

  private:
    struct Nested {
        Enter enter;
        bool temporary;
        uint16_t tag;
        B block;
        E list;
    };

    // One member block of a list, read in nested mode.
    void Member(E list, uint16_t listTag) {
        if (io_.failed) return;
        B member = c_.OpenMember(list, listTag);
        if (member == nullptr) {
            io_.Fail(DIAG_NOMEM_MEMBER, listTag, 0);
            return;
        }
        Body(member, listTag, READ_NESTED);
        c_.CloseMember(list, member);
    }

    static Repeat RepeatOf(E earlier, bool same) {
        if (earlier == nullptr) return Repeat::NEW;
        return same ? Repeat::AGAIN : Repeat::OTHER_CLASS;
    }

    // The consumer's Leaf is chosen at compile time by the class and form,
    // so that a consumer dispatches on nothing the header word already told.
    template <FLENT_KIND K, LeafForm F>
    FLENT_STREAM_INLINE void LeafChild(B block, uint16_t blockTag, E earlier, ChildHeader& h) {
        LeafPayload p(io_, h, blockTag);
        if (!c_.template Leaf<K, F>(block, earlier, h, p)) {
            io_.Fail(DIAG_NOMEM_ENTRY, h.entryTag, blockTag);
            return;
        }
        if (!p.Taken()) PassOverLeaf(io_, h, blockTag);
    }

    template <FLENT_KIND K, LeafForm F>
    FLENT_STREAM_INLINE void ArrayChild(B block, uint16_t blockTag, E earlier, uint16_t wholeTag,
                                        uint32_t n) {
        const bool same = earlier != nullptr && c_.KindOf(earlier) == K;
        ChildHeader h{
            wholeTag, wholeTag, K, F, RepeatOf(earlier, same), F == LeafForm::SHORT ? n : 0};
        LeafChild<K, F>(block, blockTag, earlier, h);
    }

    // Sub-codes 2, 3, 6 and 7: strings and blobs count as one class here.
    template <uint16_t SUB_CODE>
    FLENT_STREAM_INLINE void TextChild(B block, uint16_t blockTag, int mode, E earlier,
                                       uint16_t wholeTag) {
        constexpr bool blob = SUB_CODE == SC_BLOB16 || SUB_CODE == SC_BLOB32;
        constexpr bool large = SUB_CODE == SC_STR32 || SUB_CODE == SC_BLOB32;
        constexpr FLENT_KIND kind = blob ? KIND_BSTR : KIND_STR;
        constexpr LeafForm form = large ? LeafForm::TEXT32 : LeafForm::TEXT16;
        if (blob && DeferBlob(io_, wholeTag, SUB_CODE)) return;
        if (mode == READ_ROOT && RootSkipsTag(wholeTag)) {
            if (large) {
                PassOver32(io_, wholeTag);
            } else {
                PassOver16(io_, wholeTag);
            }
            return;
        }
        FLENT_KIND k = 0;
        const bool same =
            earlier != nullptr && ((k = c_.KindOf(earlier)) == KIND_STR || k == KIND_BSTR);
        ChildHeader h{wholeTag, wholeTag, kind, form, RepeatOf(earlier, same), 0};
        LeafChild<kind, form>(block, blockTag, earlier, h);
    }

    void Array32Child(B block, uint16_t blockTag, E earlier, uint16_t wholeTag) {
        if (earlier != nullptr) {
            PassOverArray32(io_, wholeTag);
            return;
        }
        ChildHeader h{wholeTag, wholeTag, 0, LeafForm::ARRAY32, Repeat::NEW, 0};
        if (!ReadArray32Header(io_, h)) return;
        LeafChild<0, LeafForm::ARRAY32>(block, blockTag, earlier, h);
    }

    Nested Container(B block, uint16_t blockTag, E earlier, uint16_t wholeTag, FLENT_KIND kind) {
        const bool same = earlier != nullptr && c_.KindOf(earlier) == kind;
        const bool list = kind == KIND_BLK_LST;
        ChildHeader h{wholeTag, wholeTag, kind, LeafForm::SHORT, RepeatOf(earlier, same), 0};
        Nested n{Enter::NOTHING, false, static_cast<uint16_t>(wholeTag & 0x3FF), nullptr, nullptr};
        if (list) {
            n.list = c_.OpenList(block, earlier, h, &n.temporary);
            if (n.list == nullptr) {
                io_.Fail(DIAG_NOMEM_ENTRY, wholeTag, blockTag);
                return n;
            }
            n.enter = Enter::LIST;
        } else {
            n.block = c_.OpenBlock(block, earlier, h, &n.temporary);
            if (n.block == nullptr) {
                io_.Fail(DIAG_NOMEM_ENTRY, wholeTag, blockTag);
                return n;
            }
            n.enter = Enter::BLOCK;
        }
        return n;
    }

    // Acts on one header word that is neither an attribute word nor an end
    // marker. A block or list to be read is handed back instead of read here.
    Nested Child(B block, uint16_t blockTag, int mode, WordFields w, bool maybeEarlier) {
        const uint16_t type = w.type;
        const uint16_t count = w.count;
        const uint16_t wholeTag = w.tag;
        E earlier = maybeEarlier ? c_.Earlier(block, wholeTag) : nullptr;
        // List members share their list's tag; every other repeat is reported.
        if (earlier != nullptr && !(type == WT_EXT && count == SC_LIST_BLOCK)) {
            io_.AddError(SEV_ERROR, DIAG_TAG_REPEATED, wholeTag, blockTag);
        }
        const uint32_t n = static_cast<uint32_t>(count) + 1;
        switch (type) {
            case WT_INT_SHORT:
                ArrayChild<KIND_INT, LeafForm::SHORT>(block, blockTag, earlier, wholeTag, n);
                break;
            case WT_FLT_SHORT:
                ArrayChild<KIND_FLT, LeafForm::SHORT>(block, blockTag, earlier, wholeTag, n);
                break;
            case WT_LNG_SHORT:
                ArrayChild<KIND_LNG, LeafForm::SHORT>(block, blockTag, earlier, wholeTag, n);
                break;
            case WT_INT_U16:
                ArrayChild<KIND_INT, LeafForm::COUNTED>(block, blockTag, earlier, wholeTag, 0);
                break;
            case WT_FLT_U16:
                ArrayChild<KIND_FLT, LeafForm::COUNTED>(block, blockTag, earlier, wholeTag, 0);
                break;
            case WT_LNG_U16:
                ArrayChild<KIND_LNG, LeafForm::COUNTED>(block, blockTag, earlier, wholeTag, 0);
                break;
            case WT_EXT:
                switch (count) {
                    case SC_BLOCK:
                        return Container(block, blockTag, earlier, wholeTag, KIND_BLK);
                    case SC_LIST_BLOCK:
                        return Container(block, blockTag, earlier, wholeTag, KIND_BLK_LST);
                    case SC_STR16:
                        TextChild<SC_STR16>(block, blockTag, mode, earlier, wholeTag);
                        break;
                    case SC_STR32:
                        TextChild<SC_STR32>(block, blockTag, mode, earlier, wholeTag);
                        break;
                    case SC_BLOB16:
                        TextChild<SC_BLOB16>(block, blockTag, mode, earlier, wholeTag);
                        break;
                    case SC_BLOB32:
                        TextChild<SC_BLOB32>(block, blockTag, mode, earlier, wholeTag);
                        break;
                    case SC_ARRAY32:
                        Array32Child(block, blockTag, earlier, wholeTag);
                        break;
                    default:  // 8 and above: reported, nothing skipped
                        io_.AddError(SEV_SKIPPED, DIAG_UNKNOWN_SUBCODE, count, blockTag);
                        break;
                }
                break;
            default:  // wire types 8 and above carry no payload
                break;
        }
        return Nested{Enter::NOTHING, false, 0, nullptr, nullptr};
    }

    void Attribute(B block, uint16_t blockTag, uint32_t word) {
        const uint16_t a = AttributeOf(word);
        switch (AttributeKindOf(a)) {
            case AttributeKind::UserByte: {
                const uint32_t slot = UserByteSlot(a);
                if (c_.UserByte(block, slot) != 0)
                    io_.AddError(SEV_WARNING, DIAG_USER_BYTE_REPEATED, blockTag, 0);
                c_.SetUserByte(block, slot, UserByteValue(a));
                break;
            }
            case AttributeKind::BlockNumber:
                if (c_.BlockNumber(block) != 0)
                    io_.AddError(SEV_WARNING, DIAG_BLOCK_NUMBER_REPEATED, blockTag, 0);
                c_.SetBlockNumber(block, AttributeField(a));
                break;
            case AttributeKind::BlockName: {
                if (c_.NameLength(block) != 0)
                    io_.AddError(SEV_WARNING, DIAG_BLOCK_NAME_REPEATED, blockTag, 0);
                NamePayload p(io_, AttributeField(a), blockTag);
                c_.Name(block, p);
                if (!p.Taken() && p.Length() != 0) p.PassOver();
                break;
            }
            case AttributeKind::Other:
                break;
        }
    }

    // A block with tag 3 and no number takes the length of its string 95 as
    // its number when its long array 98 has that many elements and its float
    // array 94 twice as many, for lengths 1024 to 16383.
    void Infer(B block, uint16_t blockTag) {
        if (blockTag != TAG_BLOCK_NUMBER_SOURCE || c_.BlockNumber(block) != 0) return;
        const uint16_t number = InferredNumber(c_.Facts(block));
        if (number != 0) c_.SetBlockNumber(block, number);
    }

    FLENT_IO& io_;
    C& c_;
};

}  // namespace stream_detail

// Bytes a root block's read from a file takes at a time.
constexpr uint32_t READ_AHEAD_BYTES = 16 * 1024;

// Reads the content of `block` (whose tag is `blockTag`) from `io`, which
// stands just after the block's header word, handing every entry to
// `consumer`. A walk that is not inside another one (root mode, or a
// complete read in nested mode) reads a file or flat buffer through a
// read-ahead, which leaves the back-end where plain reads would have.
// Reports through the context only.
template <class C>
void ReadBlockStream(FLENT_IO& io, typename C::Block block, uint16_t blockTag, int mode,
                     C& consumer) {
    if (io.failed) return;
    stream_detail::Walk<C> walk(io, consumer);
    if ((mode == READ_ROOT || io.depth == 0) && !io.ReadingAhead()) {
        if (io.file != nullptr) {
            uint8_t buffer[READ_AHEAD_BYTES];
            io.BeginReadAhead(buffer, READ_AHEAD_BYTES);
            walk.Body(block, blockTag, mode);
            io.EndReadAhead();
            return;
        }
        if (io.flatBuf != nullptr) {
            io.BeginFlatView();
            walk.Body(block, blockTag, mode);
            io.EndReadAhead();
            return;
        }
    }
    walk.Body(block, blockTag, mode);
}

}  // namespace flent
