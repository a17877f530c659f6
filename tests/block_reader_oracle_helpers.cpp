// SPDX-License-Identifier: Apache-2.0
// The block reader as it was before the streaming reader took its rules: it
// builds the tree directly, rule by rule, and serves the tests as the oracle
// that a tree built through the streaming reader is compared with. Its
// recursion stays within itself (nested blocks and list members are read by
// OracleReadBlockBody, not by the entries' Read).
#include "tests/block_reader_oracle_helpers.h"

#include "entries/block_reader.h"

#include "base/alloc.h"
#include "base/byte_order.h"
#include "entries/child_index.h"
#include "entries/element_decode.h"
#include "stream/bounded_read.h"
#include "stream/diag_codes.h"

namespace flent::oracle {
namespace {

constexpr uint32_t TAG_BLOCK_NUMBER_SOURCE = 3;  // blocks whose number may be inferred
constexpr uint32_t TAG_DOUBLES = 288;            // count word of bits 31-30 = 00 counts doubles
constexpr uint32_t TAG_DOUBLES_ENTRY = 290;
constexpr uint32_t TAG_DEFERRED_BLOB = 580;

bool RootSkipsTag(uint32_t wholeTag) {
    return wholeTag == 12 || wholeTag == 37 || wholeTag == 316;
}

// The fields of a header word, decoded once per word in the layout the
// block's read works in.
struct WordFields {
    uint16_t type;
    uint16_t count;
    uint16_t tag;
};

// With the field positions of the layout taken once per block, a word's
// fields are shifts and masks, with no switch on the layout per field.
inline WordFields FieldsOf(const HeaderLayout& l, uint32_t word) {
    return {static_cast<uint16_t>((word >> l.typeShift) & l.typeMask),
            static_cast<uint16_t>((word >> l.countShift) & l.countMask),
            static_cast<uint16_t>(word & l.tagMask)};
}

// A block or list the main loop must read next, after the helper that found
// or made it has returned. A temporary one is destroyed after its read.
struct Nested {
    FLENT* entry;
    bool temporary;
};

void Fail(FLENT_IO& io, uint16_t code, uint32_t a1, uint32_t a2) {
    io.failed = true;
    io.AddError(SEV_ERROR, code, a1, a2);
}

void NoMemoryForEntry(FLENT_IO& io, uint32_t wholeTag, const FLENT_BLK* block) {
    Fail(io, DIAG_NOMEM_ENTRY, wholeTag, block->tag);
}

// Moves forward by n bytes (n < 2^31). A move of 0 leaves the flag as it is.
void MoveForward(FLENT_IO& io, uint16_t ctx, uint32_t n) {
    io.Seek(ctx, static_cast<int32_t>(n), 1);
}

void PassOver16(FLENT_IO& io, uint16_t wholeTag) {
    if (io.failed) return;
    MoveForward(io, wholeTag, io.ReadU16(wholeTag));
}

void PassOver32(FLENT_IO& io, uint16_t wholeTag) {
    if (io.failed) return;
    const uint32_t length = io.ReadU32(wholeTag);
    if ((length & 0xF0000000u) != 0) {
        // The length as a signed number, shifted with its sign, cut to 16 bits.
        const int32_t h = static_cast<int32_t>(length) >> 20;
        Fail(io, DIAG_TOO_LARGE, wholeTag, static_cast<uint16_t>(h));
        return;
    }
    MoveForward(io, wholeTag, length);
}

// The payload length is worked out in 64 bits and refused from 2^26 bytes on.
// For every length below 2^30 that is exactly the test of bits 26 to 29; a
// larger one (bit 30 or 31 set, or a double count under tag 288 of 2^29 or
// more) would otherwise wrap or turn into a backward move, and is refused too.
void PassOverArray32(FLENT_IO& io, uint16_t wholeTag) {
    if (io.failed) return;
    const uint32_t v = io.ReadU32(wholeTag);
    const uint64_t c = v & 0x3FFFFFFFu;
    uint64_t length = (v & 0x80000000u) != 0 ? c * 4 : c * 2;
    if (wholeTag == TAG_DOUBLES && (v >> 30) == 0) length = c * 8;
    if (length >= (uint64_t{1} << 26)) {
        Fail(io, DIAG_TOO_LARGE, wholeTag, static_cast<uint32_t>(length >> 20));
        return;
    }
    MoveForward(io, wholeTag, static_cast<uint32_t>(length));
}

// The first blob with tag 580 in the stream is not loaded: its position is
// kept for the holder of the context and its payload passed over.
bool DeferBlob(FLENT_IO& io, uint16_t wholeTag, uint16_t subCode) {
    if (io.blobPos >= 0 || wholeTag != TAG_DEFERRED_BLOB) return false;
    io.blobPos = static_cast<int32_t>(io.Tell(0));
    io.blobForm = subCode == SC_BLOB32 ? 1 : 0;
    if (io.failed) return true;
    if (subCode == SC_BLOB32) {
        PassOver32(io, wholeTag);
    } else {
        PassOver16(io, wholeTag);
    }
    return true;
}

// ------------------------------------------------------------ array32

struct ArrayCodes {
    uint16_t noMemory;
    uint16_t shortRead;
};

// Makes the entry, reads its data and appends it only when all of it came.
// Storage is held only for bytes the stream can still deliver.
template <class T>
void LoadArray32(FLENT_BLK* block, FLENT_IO& io, uint32_t entryTag, uint32_t count,
                 ArrayCodes codes) {
    T* entry = MakeEntry<T>(io, entryTag, block);
    if (entry == nullptr) {
        NoMemoryForEntry(io, entryTag, block);
        return;
    }
    const uint64_t bytes = uint64_t{count} * sizeof(*entry->data);
    if (bytes != 0) {
        const BoundedBytes got = ReadBytesBounded(io, bytes);
        if (got.noMemory || got.delivered < bytes) {
            Free(got.data);
            delete entry;
            if (got.noMemory) {
                Fail(io, codes.noMemory, block->tag, 0xFFFF);
            } else {
                Fail(io, codes.shortRead, block->tag, 2);
            }
            return;
        }
        entry->data = static_cast<decltype(entry->data)>(got.data);
        // Native numbers from little-endian words; floats and doubles lose the key.
        Decode(entry->data, count, io.key);
    }
    entry->count = count;
    block->Append(entry);
}

void ReadArray32(FLENT_BLK* block, FLENT_IO& io, uint16_t wholeTag) {
    uint8_t b[4] = {0, 0, 0, 0};
    uint32_t v = 0;
    const uint64_t got = io.ReadBytes(b, 4);
    if (got == 4) {
        v = LoadLE32(b);
    } else {
        // Go on with a count word of 0: an empty double array is still made.
        io.failed = true;
        if (got > 0) io.AddError(SEV_ERROR, DIAG_READ_U32_SHORT, wholeTag, 2);
    }
    const uint32_t c = v & 0x3FFFFFFFu;
    if ((c & 0x3C000000u) != 0) {
        Fail(io, DIAG_TOO_LARGE, wholeTag, c >> 20);
        return;
    }
    constexpr ArrayCodes INT_CODES{DIAG_NOMEM_INT, DIAG_INT_DATA_SHORT};
    constexpr ArrayCodes LNG_CODES{DIAG_NOMEM_LNG, DIAG_LNG_DATA_SHORT};
    constexpr ArrayCodes FLT_CODES{DIAG_NOMEM_FLT, DIAG_FLT_DATA_SHORT};
    switch (v >> 30) {
        case 2:
            LoadArray32<FLENT_FLT>(block, io, wholeTag, c, FLT_CODES);
            return;
        case 3:
            LoadArray32<FLENT_LNG>(block, io, wholeTag, c, LNG_CODES);
            return;
        case 1:
            LoadArray32<FLENT_INT>(block, io, wholeTag, c, INT_CODES);
            return;
        default:
            break;
    }
    if (wholeTag == TAG_DOUBLES) {
        LoadArray32<FLENT_DBL>(block, io, TAG_DOUBLES_ENTRY, c, FLT_CODES);
    } else if (c % 4 == 0) {
        LoadArray32<FLENT_DBL>(block, io, wholeTag, c / 4, FLT_CODES);
    } else {
        LoadArray32<FLENT_INT>(block, io, wholeTag, c, INT_CODES);
    }
}

// ------------------------------------------------------------ leaves

// Makes a new entry of the form's class. It is appended when the tag is new;
// after an earlier entry of another class it is a temporary instead: the
// payload is read into it and it is destroyed, so the earlier entry stays as
// it was and the stream stays in step.
template <class T>
T* NewEntry(FLENT_BLK* block, FLENT_IO& io, const FLENT* earlier, uint32_t wholeTag,
            bool* temporary) {
    *temporary = false;
    T* entry = MakeEntry<T>(io, wholeTag, block);
    if (entry == nullptr) {
        NoMemoryForEntry(io, wholeTag, block);
        return nullptr;
    }
    if (earlier != nullptr) {
        *temporary = true;
    } else {
        block->Append(entry);
    }
    return entry;
}

// The earlier entry when it is of the form's class, else a new one.
template <class T>
T* EntryFor(FLENT_BLK* block, FLENT_IO& io, FLENT* earlier, bool sameClass, uint32_t wholeTag,
            bool* temporary) {
    if (earlier != nullptr && sameClass) {
        *temporary = false;
        return static_cast<T*>(earlier);
    }
    return NewEntry<T>(block, io, earlier, wholeTag, temporary);
}

// Reads an array of the form's class into the earlier entry when it is of
// that class, else into a new (or, after an earlier entry of another class,
// temporary) one.
template <class T, class ReadPayload>
void ReadArray(FLENT_BLK* block, FLENT_IO& io, FLENT* earlier, FLENT_KIND kind, uint32_t wholeTag,
               ReadPayload read) {
    bool temporary;
    const bool same = earlier != nullptr && earlier->kind == kind;
    T* entry = EntryFor<T>(block, io, earlier, same, wholeTag, &temporary);
    if (entry == nullptr) return;
    read(*entry);
    if (temporary) delete entry;
}

// The short forms: the element count comes from the header word.
template <class T>
void ReadShortArray(FLENT_BLK* block, FLENT_IO& io, FLENT* earlier, FLENT_KIND kind,
                    uint32_t wholeTag, uint32_t n) {
    ReadArray<T>(block, io, earlier, kind, wholeTag, [&](T& entry) {
        entry.count = n;
        entry.T::Read(io);  // the exact class is known: no virtual call
    });
}

// The 16-bit-count forms: the count comes first in the payload.
template <class T>
void ReadCountedArray(FLENT_BLK* block, FLENT_IO& io, FLENT* earlier, FLENT_KIND kind,
                      uint32_t wholeTag) {
    ReadArray<T>(block, io, earlier, kind, wholeTag, [&](T& entry) { entry.ReadCounted(io); });
}

// Sub-codes 2, 3, 6 and 7: strings and blobs count as one class here.
void ReadString(FLENT_BLK* block, FLENT_IO& io, int mode, FLENT* earlier, uint16_t wholeTag,
                uint16_t subCode) {
    const bool blob = subCode == SC_BLOB16 || subCode == SC_BLOB32;
    const bool large = subCode == SC_STR32 || subCode == SC_BLOB32;
    if (blob && DeferBlob(io, wholeTag, subCode)) return;
    if (mode == READ_ROOT && RootSkipsTag(wholeTag)) {
        if (large) {
            PassOver32(io, wholeTag);
        } else {
            PassOver16(io, wholeTag);
        }
        return;
    }
    const bool same =
        earlier != nullptr && (earlier->kind == KIND_STR || earlier->kind == KIND_BSTR);
    // An earlier string or blob is used as it is, whichever of the two it is.
    bool temporary = false;
    FLENT_STR* entry = nullptr;
    if (same) {
        entry = static_cast<FLENT_STR*>(earlier);
    } else if (blob) {
        entry = NewEntry<FLENT_BSTR>(block, io, earlier, wholeTag, &temporary);
    } else {
        entry = NewEntry<FLENT_STR>(block, io, earlier, wholeTag, &temporary);
    }
    if (entry == nullptr) return;
    if (large) {
        entry->ReadLarge(io);
    } else {
        entry->Read(io);
    }
    if (temporary) delete entry;
}

// Sub-codes 1 and 4: finds or makes the block or list without reading it.
template <class T>
Nested ContainerFor(FLENT_BLK* block, FLENT_IO& io, FLENT* earlier, FLENT_KIND kind,
                    uint32_t wholeTag) {
    bool temporary;
    const bool same = earlier != nullptr && earlier->kind == kind;
    T* entry = EntryFor<T>(block, io, earlier, same, wholeTag, &temporary);
    return Nested{entry, temporary};
}

// Acts on one header word, given by its fields, that is neither an attribute word nor an end
// marker. A block or list to be read is handed back instead of read here.
Nested ReadChild(FLENT_BLK* block, FLENT_IO& io, int mode, WordFields w, bool maybeEarlier) {
    const uint16_t type = w.type;
    const uint16_t count = w.count;
    const uint16_t wholeTag = w.tag;
    FLENT* earlier = maybeEarlier ? FindChildByWholeTag(block, wholeTag) : nullptr;
    // List members share their list's tag; every other repeat is reported.
    if (earlier != nullptr && !(type == WT_EXT && count == SC_LIST_BLOCK)) {
        io.AddError(SEV_ERROR, DIAG_TAG_REPEATED, wholeTag, block->tag);
    }
    const uint32_t n = static_cast<uint32_t>(count) + 1;
    switch (type) {
        case WT_INT_SHORT:
            ReadShortArray<FLENT_INT>(block, io, earlier, KIND_INT, wholeTag, n);
            break;
        case WT_FLT_SHORT:
            ReadShortArray<FLENT_FLT>(block, io, earlier, KIND_FLT, wholeTag, n);
            break;
        case WT_LNG_SHORT:
            ReadShortArray<FLENT_LNG>(block, io, earlier, KIND_LNG, wholeTag, n);
            break;
        case WT_INT_U16:
            ReadCountedArray<FLENT_INT>(block, io, earlier, KIND_INT, wholeTag);
            break;
        case WT_FLT_U16:
            ReadCountedArray<FLENT_FLT>(block, io, earlier, KIND_FLT, wholeTag);
            break;
        case WT_LNG_U16:
            ReadCountedArray<FLENT_LNG>(block, io, earlier, KIND_LNG, wholeTag);
            break;
        case WT_EXT:
            switch (count) {
                case SC_BLOCK:
                    return ContainerFor<FLENT_BLK>(block, io, earlier, KIND_BLK, wholeTag);
                case SC_LIST_BLOCK:
                    return ContainerFor<FLENT_BLK_LST>(block, io, earlier, KIND_BLK_LST, wholeTag);
                case SC_STR16:
                case SC_STR32:
                case SC_BLOB16:
                case SC_BLOB32:
                    ReadString(block, io, mode, earlier, wholeTag, count);
                    break;
                case SC_ARRAY32:
                    if (earlier != nullptr) {
                        PassOverArray32(io, wholeTag);
                    } else {
                        ReadArray32(block, io, wholeTag);
                    }
                    break;
                default:  // 8 and above: reported, nothing skipped
                    io.AddError(SEV_SKIPPED, DIAG_UNKNOWN_SUBCODE, count, block->tag);
                    break;
            }
            break;
        default:  // wire types 8 and above carry no payload
            break;
    }
    return Nested{nullptr, false};
}

// ------------------------------------------------------------ attributes

uint64_t DiscardChunk(void* state, FLENT_IO& io, uint64_t, uint32_t len, bool*) {
    auto* scratch = static_cast<uint8_t*>(state);
    uint64_t delivered = 0;
    while (len > 0) {
        const uint32_t piece = len < 64 ? len : 64;
        const uint64_t got = io.ReadBytes(scratch, piece);
        delivered += got;
        if (got < piece) break;
        len -= piece;
    }
    return delivered;
}

void ReadName(FLENT_BLK* block, FLENT_IO& io, uint16_t length) {
    const uint16_t tag = static_cast<uint16_t>(block->tag);
    if (block->nameLength != 0) io.AddError(SEV_WARNING, DIAG_BLOCK_NAME_REPEATED, tag, 0);
    block->ClearName();
    if (length == 0) return;  // an empty name leaves the block without one
    char* storage = static_cast<char*>(Alloc(size_t{length} + 1));
    if (storage == nullptr) {
        // No storage: the block stays without a name and the name's bytes are
        // read and dropped, so the stream stays in step. A shortfall reports
        // as the name read would.
        uint8_t scratch[64];
        ReadTextChunks(io, length, tag, DiscardChunk, scratch);
        return;
    }
    block->name = storage;
    block->nameLength = length;
    // Bytes that do not arrive read as zeros; nameLength keeps the length.
    io.ReadText(storage, length, tag);
}

void ReadAttribute(FLENT_BLK* block, FLENT_IO& io, uint32_t word) {
    const uint16_t a = AttributeOf(word);
    const uint16_t tag = static_cast<uint16_t>(block->tag);
    switch (AttributeKindOf(a)) {
        case AttributeKind::UserByte: {
            const uint32_t slot = UserByteSlot(a);
            if (block->userBytes[slot] != 0)
                io.AddError(SEV_WARNING, DIAG_USER_BYTE_REPEATED, tag, 0);
            block->userBytes[slot] = UserByteValue(a);
            break;
        }
        case AttributeKind::BlockNumber:
            if (block->blockNumber != 0)
                io.AddError(SEV_WARNING, DIAG_BLOCK_NUMBER_REPEATED, tag, 0);
            block->blockNumber = AttributeField(a);
            break;
        case AttributeKind::BlockName:
            ReadName(block, io, AttributeField(a));
            break;
        case AttributeKind::Other:
            break;
    }
}

// ------------------------------------------------------------ closing

// A block with tag 3 and no number takes the length of its string 95 as its
// number when its long array 98 has that many elements and its float array
// 94 twice as many, for lengths 1024 to 16383.
void InferBlockNumber(FLENT_BLK* block) {
    if (block->blockNumber != 0 || block->tag != TAG_BLOCK_NUMBER_SOURCE) return;
    // The float 94, the long 98 and the string or blob 95, each the first
    // child of that tag and kind.
    const auto* a = static_cast<const FLENT_FLT*>(FindInferenceChild(block, TAG_INFER_FLT));
    const auto* b = static_cast<const FLENT_LNG*>(FindInferenceChild(block, TAG_INFER_LNG));
    const auto* c = static_cast<const FLENT_STR*>(FindInferenceChild(block, TAG_INFER_STR));
    if (a == nullptr || b == nullptr || c == nullptr) return;
    const uint32_t length = c->length;
    if (length < 1024 || length > 16383) return;
    if (b->count != length || a->count != 2 * length) return;
    block->blockNumber = static_cast<uint16_t>(length);
}

// The tags (0 to 1023) a block may already hold a child of: a clear bit
// means there is none, so the look-up of an earlier child is left out. Bits
// are set for the children the block holds when its read begins and for the
// low 10 bits of every child's whole tag read since.
class SeenTags {
  public:
    explicit SeenTags(const FLENT_BLK* block) {
        for (const FLENT* c = block->first; c != nullptr; c = c->next)
            Note(c->tag);
    }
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

// Bytes a root block's read from a file takes at a time.
constexpr uint32_t READ_AHEAD_BYTES = 16 * 1024;

// A root block read from a file reads through a buffer on this frame, kept
// out of the recursive frames; the FILE is where plain reads would have left
// it when this returns.
void ReadRootFromFile(FLENT_BLK* block, FLENT_IO& io) {
    uint8_t buffer[READ_AHEAD_BYTES];
    io.BeginReadAhead(buffer, READ_AHEAD_BYTES);
    OracleReadBlockBody(block, io, READ_ROOT);
    io.EndReadAhead();
}

// A root block read from a flat buffer reads its bytes in place; the buffer's
// position is where plain reads would have left it when this returns.
void ReadRootFromFlat(FLENT_BLK* block, FLENT_IO& io) {
    io.BeginFlatView();
    OracleReadBlockBody(block, io, READ_ROOT);
    io.EndReadAhead();
}

// A list's Read, reading its member with the oracle.
void ReadListMember(FLENT_BLK_LST* list, FLENT_IO& io) {
    if (io.failed) return;
    auto* member = MakeEntry<FLENT_BLK>(io, list->tag, list);
    if (member == nullptr) {
        io.failed = true;
        io.AddError(SEV_ERROR, DIAG_NOMEM_MEMBER, list->tag, 0);
        return;
    }
    OracleReadBlockBody(member, io, READ_NESTED);
    if (list->tag == TAG_DISTINCT_LIST) {
        switch (list->HoldsEqual(*member, &io.distinctWork, io.distinctWorkLimit)) {
            case Distinct::HELD:
                delete member;
                return;
            case Distinct::UNDECIDED:
                list->Append(member);
                io.failed = true;
                io.AddError(SEV_ERROR, DIAG_DISTINCT_WORK, list->tag,
                            list->parent != nullptr ? list->parent->tag : 0);
                return;
            case Distinct::NEW:
                break;
        }
    }
    list->Append(member);
}

}  // namespace

void OracleReadBlockBody(FLENT_BLK* block, FLENT_IO& io, int mode) {
    if (io.failed) return;
    if (mode == READ_ROOT && !io.ReadingAhead()) {
        if (io.file != nullptr) {
            ReadRootFromFile(block, io);
            return;
        }
        if (io.flatBuf != nullptr) {
            ReadRootFromFlat(block, io);
            return;
        }
    }
    // A block that would be nested deeper than the limit (the root is level
    // 1, list members count) is not read; it stays in the tree, empty.
    if (io.depth >= MAX_BLOCK_DEPTH) {
        Fail(io, DIAG_NESTED_TOO_DEEP, block->tag, MAX_BLOCK_DEPTH);
        return;
    }
    ++io.depth;
    // A root block's tree is made in storage of its own (kept on the root
    // across reads into the same root). Without it, entries come from the seam.
    TreeArena* const outerArena = io.arena;
    if (mode == READ_ROOT && io.arena == nullptr) {
        if (block->arena == nullptr) block->arena = TreeArena::Create();
        io.arena = block->arena;
    }
    const uint16_t tag = static_cast<uint16_t>(block->tag);
    SeenTags seen(block);
    uint32_t word = 0;
    // The layout is taken once for the block: no entry's read changes it.
    const HeaderLayout layout = HeaderLayoutOf(io.Layout());
    while (io.ReadHeaderWord(&word, tag)) {
        const WordFields w = FieldsOf(layout, word);
        if (w.type == WT_EXT && w.count == SC_END) break;
        if (w.type == WT_ATTR) {
            ReadAttribute(block, io, word);
            continue;
        }
        const Nested nested = ReadChild(block, io, mode, w, seen.Maybe(w.tag));
        seen.Note(w.tag);
        if (nested.entry != nullptr) {
            if (nested.entry->kind == KIND_BLK) {
                OracleReadBlockBody(static_cast<FLENT_BLK*>(nested.entry), io, READ_NESTED);
            } else {
                ReadListMember(static_cast<FLENT_BLK_LST*>(nested.entry), io);
            }
            if (nested.temporary) delete nested.entry;
        }
    }
    InferBlockNumber(block);
    io.arena = outerArena;
    --io.depth;
}

}  // namespace flent::oracle
