// SPDX-License-Identifier: Apache-2.0
// The stream context's header-word codec: reading and writing header words,
// attribute words and end markers in the context's layout. The packing itself
// is in stream/header_codec.h.
#include "stream/header_codec.h"

#include "stream/diag_codes.h"
#include "stream/flent_io.h"

namespace flent {

uint16_t FLENT_IO::HeaderType(uint32_t word) const {
    return HeaderWordType(Layout(), word);
}

uint16_t FLENT_IO::HeaderCount(uint32_t word) const {
    return HeaderWordCount(Layout(), word);
}

uint16_t FLENT_IO::HeaderTag(uint32_t word) const {
    return HeaderWordTag(Layout(), word);
}

bool FLENT_IO::ReadHeaderWordFromBackEnd(uint32_t* word, uint16_t contextTag) {
    *word = 0;
    if (failed) return false;
    const int layout = Layout();
    const uint64_t width = static_cast<uint64_t>(HeaderWordWidth(layout));
    uint8_t b[4] = {0, 0, 0, 0};
    const uint64_t got = ReadBytes(b, width);
    if (got == width) {
        *word = LoadHeaderWord(layout, b);
        return true;
    }
    // Layouts 0 and 2 stay quiet when the data ends exactly where a word would
    // begin; layout 1 reports any shortfall.
    if (layout == 1) {
        Fail(DIAG_READ_U16_SHORT, contextTag, 2);
    } else if (got > 0) {
        Fail(layout == 2 ? DIAG_READ_U32_SHORT : DIAG_READ_U16_SHORT, contextTag, 2);
    } else {
        failed = true;
    }
    return false;
}

bool FLENT_IO::WriteHeaderWord(uint16_t type, uint16_t count, uint16_t tag) {
    const int layout = Layout();
    if (!HeaderFieldsFit(layout, type, count, tag)) return false;
    uint8_t b[4];
    const int width = StoreHeaderWord(layout, ComposeHeaderWord(layout, type, count, tag), b);
    return WriteBytes(b, static_cast<uint64_t>(width));
}

void FLENT_IO::WriteEntryWordPast(uint16_t type, uint16_t count, uint16_t tag) {
    const int layout = Layout();
    if (!HeaderFieldsFit(layout, type, count, tag)) {
        Fail(DIAG_WRITE_U16, tag, 1);
        return;
    }
    uint8_t b[4];
    const int width = StoreHeaderWord(layout, ComposeHeaderWord(layout, type, count, tag), b);
    WriteWord(b, width, tag);
}

bool FLENT_IO::WriteAttributeWord(uint16_t attribute, uint16_t contextTag) {
    const int layout = Layout();
    uint8_t b[4];
    const int width = StoreHeaderWord(layout, ComposeAttributeWord(layout, attribute), b);
    return WriteWord(b, width, contextTag);
}

namespace {
// An out-of-range argument is refused before anything is written.
bool RefuseArgument(FLENT_IO& io, uint16_t contextTag) {
    io.Fail(DIAG_WRITE_U16, contextTag, 1);
    return false;
}
}  // namespace

bool FLENT_IO::WriteUserByteWord(uint16_t slot, uint8_t value, uint16_t contextTag) {
    if (slot > 7) return RefuseArgument(*this, contextTag);
    return WriteAttributeWord(UserByteAttribute(slot, value), contextTag);
}

bool FLENT_IO::WriteBlockNumberWord(uint16_t number, uint16_t contextTag) {
    if (number > 1023) return RefuseArgument(*this, contextTag);
    return WriteAttributeWord(BlockNumberAttribute(number), contextTag);
}

bool FLENT_IO::WriteBlockNameWord(uint16_t length, const char* name, uint16_t contextTag) {
    if (length > 1023) return RefuseArgument(*this, contextTag);
    const bool ok = WriteAttributeWord(BlockNameAttribute(length), contextTag);
    // The name's bytes follow as a byte run; the result reports the word alone.
    WriteData(name, length, contextTag);
    return ok;
}

bool FLENT_IO::WriteEndMarker(uint16_t contextTag) {
    // The end marker is all zero bytes, without the attribute type bits.
    const uint8_t zeros[4] = {0, 0, 0, 0};
    return WriteWord(zeros, HeaderWordWidth(Layout()), contextTag);
}

bool FLENT_IO::WriteWord(const uint8_t (&word)[4], int width, uint16_t contextTag) {
    // Four bytes copied, `width` of them kept: one store instead of a call.
    if (uint8_t* at = WriteRoom(4, DIAG_WRITE_U16, contextTag)) {
        std::memcpy(at, word, 4);
        writeUsed -= static_cast<uint32_t>(4 - width);
        return true;
    }
    return WriteCheckedPast(word, static_cast<uint64_t>(width), DIAG_WRITE_U16, contextTag);
}

}  // namespace flent
