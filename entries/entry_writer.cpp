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
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

constexpr ArrayRow kIntRow{WT_INT_SHORT, WT_INT_U16, 0x40000000u, DIAG_INT_WRITE};
constexpr ArrayRow kLngRow{WT_LNG_SHORT, WT_LNG_U16, 0xC0000000u, DIAG_LNG_WRITE};
constexpr ArrayRow kFltRow{WT_FLT_SHORT, WT_FLT_U16, 0x80000000u, DIAG_FLT_WRITE};

uint16_t Tag16(const FLENT& e) {
    return static_cast<uint16_t>(e.tag);
}

// The header word of an entry; a refusal sets the flag and appends
// (16, 7, tag, 1).
void WriteHeader(FLENT_IO& io, uint16_t type, uint16_t count, uint16_t tag) {
    if (io.WriteHeaderWord(type, count, tag)) return;
    io.failed = true;
    io.AddError(SEV_ERROR, DIAG_WRITE_U16, tag, 1);
}

// A count or length cut to fit its field: data is lost, the caller is told.
void ReportCut(FLENT_IO& io, const FLENT& e) {
    io.AddError(SEV_ERROR, DIAG_ENTRY_CUT, e.tag, 0);
}

// Clears the top two bits of the count, with warning 78 when they were set.
template <class T>
void ClearTopBits(FlentArray<T>& a, FLENT_IO& io) {
    if (a.count > COUNT_BITS30) io.AddError(SEV_WARNING, DIAG_ARRAY_COUNT_CUT, a.tag, 0);
    a.count &= COUNT_BITS30;
}

// Native elements as the stream stores them, in place: little-endian, every
// 32-bit word of a float or double XORed with the key. Decode undoes it.
template <class T>
void Encode(T* data, uint32_t count, uint32_t key) {
    constexpr bool keyed = std::is_floating_point_v<T>;
    if constexpr (!keyed && std::endian::native == std::endian::little) {
        return;
    } else {
        Word<T> mask = 0;
        if constexpr (keyed) {
            mask = static_cast<Word<T>>(key);
            if constexpr (sizeof(T) == 8) mask |= static_cast<Word<T>>(key) << 32;
        }
        for (uint32_t i = 0; i < count; ++i) {
            StoreWord(data + i, FromLittle(static_cast<Word<T>>(LoadWord(data + i) ^ mask)));
        }
    }
}

// The elements in one write, scrambled for the time of the write only: the
// entry holds its values again afterwards, whether the write went or not.
template <class T>
void WriteElements(FlentArray<T>& a, FLENT_IO& io, uint16_t writeCode) {
    if (io.failed) return;
    const uint64_t bytes = uint64_t{a.count} * sizeof(T);
    // A count cut to 0 has nothing to send (a file refuses a write of 0 bytes).
    if (bytes == 0) return;
    Encode(a.data, a.count, io.key);
    const bool written = io.WriteBytes(a.data, bytes);
    Decode(a.data, a.count, io.key);
    if (written) return;
    io.failed = true;
    io.AddError(SEV_ERROR, writeCode, a.tag, 1);
}

template <class T>
void WriteArray(FlentArray<T>& a, FLENT_IO& io, const ArrayRow& row, bool shortSafe) {
    const uint16_t tag = Tag16(a);
    switch (FormOf(a.count, io.Layout(), shortSafe)) {
        case CountForm::Short:
            WriteHeader(io, row.shortType, static_cast<uint16_t>(a.count - 1), tag);
            break;
        case CountForm::Count16:
            WriteHeader(io, row.countType, 0, tag);
            io.WriteU16(static_cast<uint16_t>(a.count), tag);
            break;
        case CountForm::Word32:
            if (a.count > COUNT_WORD_BITS) {
                a.count &= COUNT_WORD_BITS;
                ReportCut(io, a);
            }
            WriteHeader(io, WT_EXT, SC_ARRAY32, tag);
            io.WriteU32(a.count | row.wordBits, tag);
            break;
    }
    WriteElements(a, io, row.writeCode);
}

// Strings and blobs: the paged-buffer test, the header word, the length and
// the bytes (or, for a blob without storage, the room for them).
void WriteText(FLENT_STR& s, FLENT_IO& io, uint16_t sub16, uint16_t sub32) {
    if (io.failed) return;
    const uint16_t tag = Tag16(s);
    if (io.pageBuf != nullptr) {
        // The capacity of the page table as it stands, as a signed number,
        // against the room the entry needs from here on (without wrapping).
        const FLENT_PGBUF& pb = *io.pageBuf;
        const auto capacity = static_cast<int32_t>(uint32_t{pb.pageSize} * pb.pageSlots);
        const uint64_t needed = uint64_t{s.length} + 6 + pb.pos;
        if (capacity <= 0 || static_cast<uint64_t>(capacity) <= needed) {
            io.AddError(SEV_ERROR, DIAG_PAGED_TOO_LARGE, s.tag,
                        static_cast<uint16_t>((s.length >> 10) + 1));
            return;
        }
    }
    if (s.length < LENGTH16_LIMIT) {
        WriteHeader(io, WT_EXT, sub16, tag);
        io.WriteU16(static_cast<uint16_t>(s.length), tag);
    } else {
        WriteHeader(io, WT_EXT, sub32, tag);
        if (s.length > LENGTH32_BITS) {
            s.length &= LENGTH32_BITS;
            // The text stays terminated at its new length.
            if (s.data != nullptr) s.data[s.length] = '\0';
            ReportCut(io, s);
        }
        io.WriteU32(s.length, tag);
    }
    if (s.data != nullptr || s.kind != KIND_BSTR) {
        io.WriteData(s.data, s.length, tag);
        return;
    }
    // A blob without storage reserves its room: where it begins goes to
    // blobPos, and the position moves past it. The seek clears the flag, as
    // every seek does; a failure before it stays in the diagnostics.
    io.blobPos = static_cast<int32_t>(io.Tell(0));
    io.Seek(tag, static_cast<int32_t>(s.length), 1);
}

}  // namespace

// ---------------------------------------------------------------- containers

void FLENT_BLK::Write(FLENT_IO& io) {
    WriteBlock(io, false);
}

void FLENT_BLK::WriteBlock(FLENT_IO& io, bool listMember) {
    if (io.failed) return;
    // Counted as the reader counts: the root is level 1, members are blocks.
    if (io.depth >= MAX_BLOCK_DEPTH) {
        io.failed = true;
        io.AddError(SEV_ERROR, DIAG_NESTED_TOO_DEEP, tag, MAX_BLOCK_DEPTH);
        return;
    }
    ++io.depth;
    const uint16_t t = Tag16(*this);
    WriteHeader(io, WT_EXT, listMember ? SC_LIST_BLOCK : SC_BLOCK, t);
    if (nameLength != 0) io.WriteBlockNameWord(nameLength, name, t);
    if (blockNumber >= 1 && blockNumber <= 1023) io.WriteBlockNumberWord(blockNumber, t);
    for (uint16_t slot = 0; slot < 8; ++slot) {
        if (userBytes[slot] != 0) io.WriteUserByteWord(slot, userBytes[slot], t);
    }
    for (FLENT* child = first; child != nullptr; child = child->next)
        child->Write(io);
    io.WriteEndMarker(t);
    --io.depth;
}

void FLENT_BLK_LST::Write(FLENT_IO& io) {
    if (io.failed) return;
    for (FLENT_BLK* m = first; m != nullptr; m = static_cast<FLENT_BLK*>(m->next))
        m->WriteBlock(io, true);
}

// ---------------------------------------------------------------- arrays

void FLENT_INT::Write(FLENT_IO& io) {
    if (io.failed || count == 0) return;
    ClearTopBits(*this, io);
    WriteArray(*this, io, kIntRow, true);
}

void FLENT_LNG::Write(FLENT_IO& io) {
    if (io.failed || count == 0) return;
    ClearTopBits(*this, io);
    WriteArray(*this, io, kLngRow, true);
}

void FLENT_FLT::Write(FLENT_IO& io) {
    if (io.failed || count == 0) return;
    ClearTopBits(*this, io);
    // Only an array the short form would hold is looked at.
    const bool fitsShort = count <= ShortLimit(io.Layout());
    WriteArray(*this, io, kFltRow, !fitsShort || ShortFormKeepsFloats(data, count));
}

void FLENT_DBL::Write(FLENT_IO& io) {
    if (io.failed || count == 0) return;
    ClearTopBits(*this, io);
    const uint16_t t = Tag16(*this);
    // Under tag 288 the count word is the number of doubles; elsewhere four
    // 16-bit units per double.
    const bool countsDoubles = tag == TAG_DOUBLE_COUNT;
    const uint32_t bits = countsDoubles ? COUNT_WORD_BITS : DOUBLE_COUNT_BITS;
    if (count > bits) {
        count &= bits;
        ReportCut(io, *this);
    }
    WriteHeader(io, WT_EXT, SC_ARRAY32, t);
    io.WriteU32(countsDoubles ? count : count * 4, t);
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
