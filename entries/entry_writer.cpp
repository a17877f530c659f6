// SPDX-License-Identifier: Apache-2.0
// The entry writer: Write on every entry class and WriteBlock on blocks.
//
// Every writer returns at once while the failure flag is set. Failures are
// reported through the context: the checked primitives report their own
// (7, 8, 10), the payload writes report 16, 20 or 24, a cut count or length
// 44, a string a paged buffer cannot take 40, a block nested too deeply 43.
// A header word that cannot be written is reported like an attribute word
// (7) and stops the stream: a back-end that refuses one write and takes the
// next must not lose an entry unseen.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/byte_order.h"
#include "entries/array_form.h"
#include "entries/block_reader.h"
#include "entries/element_decode.h"
#include "entries/entry.h"
#include "stream/diag_codes.h"

namespace flent {
namespace {

// The row of one array class.
struct ArrayRow {
    uint16_t shortType;  // wire type of the short form
    uint16_t countType;  // wire type of the 16-bit form
    uint32_t wordBits;   // bits 31-30 of the 32-bit count word
    uint16_t writeCode;  // (16, code, tag, 1) when the elements are not written
};

constexpr ArrayRow INT_ROW{WT_INT_SHORT, WT_INT_U16, 0x40000000u, DIAG_INT_WRITE};
constexpr ArrayRow LNG_ROW{WT_LNG_SHORT, WT_LNG_U16, 0xC0000000u, DIAG_LNG_WRITE};
constexpr ArrayRow FLT_ROW{WT_FLT_SHORT, WT_FLT_U16, 0x80000000u, DIAG_FLT_WRITE};

uint16_t Tag16(const FLENT& entry) {
    return static_cast<uint16_t>(entry.tag);
}

// The header word of an entry; a refusal sets the flag and appends
// (16, 7, tag, 1).
void WriteHeader(FLENT_IO& io, uint16_t type, uint16_t count, uint16_t tag) {
    io.WriteEntryWord(type, count, tag);
}

// A count or length cut to fit its field: data is lost, the caller is told.
void ReportCut(FLENT_IO& io, const FLENT& entry) {
    io.AddError(SEV_ERROR, DIAG_ENTRY_CUT, entry.tag, 0);
}

// Clears the top two bits of the count, with warning 78 when they were set.
template <class T>
void ClearTopBits(ArrayEntry<T>& array, FLENT_IO& io) {
    if (array.count > COUNT_BITS30) io.AddError(SEV_WARNING, DIAG_ARRAY_COUNT_CUT, array.tag, 0);
    array.count &= COUNT_BITS30;
}

// Native elements as the stream stores them, in place: little-endian, every
// 32-bit word of a float or double XORed with the key. Decode undoes it.
template <class T>
constexpr bool STORED_AS_HELD =
    !std::is_floating_point_v<T> && std::endian::native == std::endian::little;

// Native elements as the stream stores them, into `out` (which may be `data`
// itself): little-endian, every 32-bit word of a float or double XORed with
// the key. Decode undoes it.
template <class T>
void Encode(const T* data, uint32_t count, uint32_t key, uint8_t* out) {
    Word<T> mask = 0;
    if constexpr (std::is_floating_point_v<T>) {
        // The key in every 32-bit word of the element.
        mask = static_cast<Word<T>>(sizeof(T) == 8 ? uint64_t{key} * 0x100000001u : key);
    }
    for (uint32_t i = 0; i < count; ++i) {
        Word<T> native;
        std::memcpy(&native, data + i, sizeof native);
        StoreLE(out + size_t{i} * sizeof(T), static_cast<Word<T>>(native ^ mask));
    }
}

// The elements in one write, scrambled for the time of the write only: the
// entry holds its values again afterwards, whether the write went or not.
template <class T>
void WriteElements(ArrayEntry<T>& array, FLENT_IO& io, uint16_t writeCode) {
    if (io.failed) return;
    const uint64_t bytes = uint64_t{array.count} * sizeof(T);
    // A count cut to 0 has nothing to send (a file refuses a write of 0 bytes).
    if (bytes == 0) return;
    if constexpr (STORED_AS_HELD<T>) {
        io.WriteChecked(array.data, bytes, writeCode, Tag16(array));
    } else if (uint8_t* room = io.WriteRoom(bytes, writeCode, Tag16(array))) {
        // Straight into the write buffer; the entry is not touched.
        Encode(array.data, array.count, io.key, room);
    } else {
        Encode(array.data, array.count, io.key, reinterpret_cast<uint8_t*>(array.data));
        io.WriteChecked(array.data, bytes, writeCode, Tag16(array));
        Decode(array.data, array.count, io.key);
    }
}

template <class T>
void WriteArray(ArrayEntry<T>& array, FLENT_IO& io, const ArrayRow& row, bool shortSafe) {
    const uint16_t tag = Tag16(array);
    switch (FormOf(array.count, io.Layout(), shortSafe)) {
        case CountForm::Short:
            WriteHeader(io, row.shortType, static_cast<uint16_t>(array.count - 1), tag);
            break;
        case CountForm::Count16:
            WriteHeader(io, row.countType, 0, tag);
            io.WriteU16(static_cast<uint16_t>(array.count), tag);
            break;
        case CountForm::Word32:
            if (array.count > COUNT_WORD_BITS) {
                array.count &= COUNT_WORD_BITS;
                ReportCut(io, array);
            }
            WriteHeader(io, WT_EXT, SC_ARRAY32, tag);
            io.WriteU32(array.count | row.wordBits, tag);
            break;
    }
    WriteElements(array, io, row.writeCode);
}

// Strings and blobs: the paged-buffer test, the header word, the length and
// the bytes (or, for a blob without storage, the room for them).
void WriteText(FLENT_STR& text, FLENT_IO& io, uint16_t subCode16, uint16_t subCode32) {
    if (io.failed) return;
    const uint16_t tag = Tag16(text);
    if (io.pageBuf != nullptr) {
        // The capacity of the page table as it stands, as a signed number,
        // against the room the entry needs from here on (without wrapping).
        const FLENT_PGBUF& paged = *io.pageBuf;
        const auto capacity = static_cast<int32_t>(uint32_t{paged.pageSize} * paged.pageSlots);
        const uint64_t needed = uint64_t{text.length} + 6 + paged.pos;
        if (capacity <= 0 || static_cast<uint64_t>(capacity) <= needed) {
            io.AddError(SEV_ERROR, DIAG_PAGED_TOO_LARGE, text.tag,
                        static_cast<uint16_t>((text.length >> 10) + 1));
            return;
        }
    }
    if (text.length < LENGTH16_LIMIT) {
        WriteHeader(io, WT_EXT, subCode16, tag);
        io.WriteU16(static_cast<uint16_t>(text.length), tag);
    } else {
        WriteHeader(io, WT_EXT, subCode32, tag);
        if (text.length > LENGTH32_BITS) {
            text.length &= LENGTH32_BITS;
            // The text stays terminated at its new length.
            if (text.data != nullptr) text.data[text.length] = '\0';
            ReportCut(io, text);
        }
        io.WriteU32(text.length, tag);
    }
    if (text.data != nullptr || text.kind != KIND_BSTR) {
        io.WriteData(text.data, text.length, tag);
        return;
    }
    // A blob without storage reserves its room: where it begins goes to
    // blobPos, and the position moves past it. The seek clears the flag, as
    // every seek does; a failure before it stays in the diagnostics.
    io.blobPos = static_cast<int32_t>(io.Tell(0));
    io.Seek(tag, static_cast<int32_t>(text.length), 1);
}

}  // namespace

// ---------------------------------------------------------------- containers

void FLENT_BLK::Write(FLENT_IO& io) {
    WriteBlock(io, false);
}

void FLENT_BLK::WriteBlock(FLENT_IO& io, bool listMember) {
    if (io.failed) return;
    // Counted as the reader counts: the root is level 1, members are blocks.
    // The reader keeps a block one level below its limit, empty, and refuses
    // to read it: such a block is written, so that every tree read can be
    // written back and reads back the same, with the same refusal.
    if (io.depth > MAX_BLOCK_DEPTH || (io.depth == MAX_BLOCK_DEPTH && !IsBare())) {
        io.Fail(DIAG_NESTED_TOO_DEEP, tag, MAX_BLOCK_DEPTH);
        return;
    }
    const uint16_t contextTag = Tag16(*this);
    if (io.depth < OPEN_TAG_SLOTS) io.openTags[io.depth] = contextTag;
    ++io.depth;
    WriteHeader(io, WT_EXT, listMember ? SC_LIST_BLOCK : SC_BLOCK, contextTag);
    if (nameLength != 0) io.WriteBlockNameWord(nameLength, name, contextTag);
    if (blockNumber >= 1 && blockNumber <= 1023) io.WriteBlockNumberWord(blockNumber, contextTag);
    for (uint16_t slot = 0; slot < 8; ++slot) {
        if (userBytes[slot] != 0) io.WriteUserByteWord(slot, userBytes[slot], contextTag);
    }
    for (FLENT* child = first; child != nullptr; child = child->next)
        child->Write(io);
    io.WriteEndMarker(contextTag);
    --io.depth;
}

bool FLENT_BLK::IsBare() const {
    if (first != nullptr || nameLength != 0) return false;
    if (blockNumber >= 1 && blockNumber <= 1023) return false;
    for (uint8_t userByte : userBytes) {
        if (userByte != 0) return false;
    }
    return true;
}

void FLENT_BLK_LST::Write(FLENT_IO& io) {
    if (io.failed) return;
    for (FLENT_BLK* member = first; member != nullptr;
         member = static_cast<FLENT_BLK*>(member->next))
        member->WriteBlock(io, true);
}

// ---------------------------------------------------------------- arrays

void FLENT_INT::Write(FLENT_IO& io) {
    if (io.failed || count == 0) return;
    ClearTopBits(*this, io);
    WriteArray(*this, io, INT_ROW, true);
}

void FLENT_LNG::Write(FLENT_IO& io) {
    if (io.failed || count == 0) return;
    ClearTopBits(*this, io);
    WriteArray(*this, io, LNG_ROW, true);
}

void FLENT_FLT::Write(FLENT_IO& io) {
    if (io.failed || count == 0) return;
    ClearTopBits(*this, io);
    // Only an array the short form would hold is looked at.
    const bool fitsShort = count <= ShortLimit(io.Layout());
    WriteArray(*this, io, FLT_ROW, !fitsShort || ShortFormKeepsFloats(data, count));
}

void FLENT_DBL::Write(FLENT_IO& io) {
    if (io.failed || count == 0) return;
    ClearTopBits(*this, io);
    const uint16_t contextTag = Tag16(*this);
    // Under tag 288 the count word is the number of doubles; elsewhere four
    // 16-bit units per double.
    const bool countsDoubles = tag == TAG_DOUBLE_COUNT;
    const uint32_t bits = countsDoubles ? COUNT_WORD_BITS : DOUBLE_COUNT_BITS;
    if (count > bits) {
        count &= bits;
        ReportCut(io, *this);
    }
    WriteHeader(io, WT_EXT, SC_ARRAY32, contextTag);
    io.WriteU32(countsDoubles ? count : count * 4, contextTag);
    WriteElements(*this, io, DIAG_FLT_WRITE);
}

// ---------------------------------------------------------------- strings

void FLENT_STR::Write(FLENT_IO& io) {
    WriteText(*this, io, SC_STR16, SC_STR32);
}

void FLENT_BSTR::Write(FLENT_IO& io) {
    WriteText(*this, io, SC_BLOB16, SC_BLOB32);
}

}  // namespace flent
