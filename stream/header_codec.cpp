// Header words, attribute words and end markers in the three layouts:
// 0: 16-bit little-endian, type 15-13, count 12-10, tag 9-0;
// 1: 24-bit most significant byte first, type 23-19, count 18-14, tag 13-0;
// 2: 32-bit little-endian, type 31-24, count 23-16, tag 15-0.
#include <cstring>

#include "stream/diag_codes.h"
#include "stream/flent_io.h"

namespace flent {
namespace {

// Bytes of one word in layout `layout`, in stream order; returns the width.
int EncodeWord(int layout, uint32_t word, uint8_t* b) {
    switch (layout) {
        case 1:
            b[0] = static_cast<uint8_t>(word >> 16);
            b[1] = static_cast<uint8_t>(word >> 8);
            b[2] = static_cast<uint8_t>(word);
            return 3;
        case 2:
            b[0] = static_cast<uint8_t>(word);
            b[1] = static_cast<uint8_t>(word >> 8);
            b[2] = static_cast<uint8_t>(word >> 16);
            b[3] = static_cast<uint8_t>(word >> 24);
            return 4;
        default:
            b[0] = static_cast<uint8_t>(word);
            b[1] = static_cast<uint8_t>(word >> 8);
            return 2;
    }
}

}  // namespace

uint16_t FLENT_IO::HeaderType(uint32_t word) const {
    switch (Layout()) {
        case 1:
            return static_cast<uint16_t>((word >> 19) & 0x1F);
        case 2:
            return static_cast<uint16_t>((word >> 24) & 0xFF);
        default:
            return static_cast<uint16_t>((word >> 13) & 0x7);
    }
}

uint16_t FLENT_IO::HeaderCount(uint32_t word) const {
    switch (Layout()) {
        case 1:
            return static_cast<uint16_t>((word >> 14) & 0x1F);
        case 2:
            return static_cast<uint16_t>((word >> 16) & 0xFF);
        default:
            return static_cast<uint16_t>((word >> 10) & 0x7);
    }
}

uint16_t FLENT_IO::HeaderTag(uint32_t word) const {
    switch (Layout()) {
        case 1:
            return static_cast<uint16_t>(word & 0x3FFF);
        case 2:
            return static_cast<uint16_t>(word & 0xFFFF);
        default:
            return static_cast<uint16_t>(word & 0x3FF);
    }
}

bool FLENT_IO::ReadHeaderWord(uint32_t* word, uint16_t ctx) {
    *word = 0;
    if (failed) return false;
    const int layout = Layout();
    const uint64_t width = layout == 1 ? 3 : layout == 2 ? 4 : 2;
    uint8_t b[4] = {0, 0, 0, 0};
    uint64_t got = 0;
    if (ahead != nullptr && aheadEnd - aheadPos >= 4) {
        // Straight from the read-ahead: one fixed-size copy, no library call.
        std::memcpy(b, ahead + aheadPos, 4);
        aheadPos += static_cast<uint32_t>(width);
        got = width;
    } else {
        got = ReadBytes(b, width);
    }
    if (got == width) {
        if (layout == 1) {
            *word = (static_cast<uint32_t>(b[0]) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[2];
        } else if (layout == 2) {
            *word = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                    (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        } else {
            *word = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8);
        }
        return true;
    }
    failed = true;
    // Layouts 0 and 2 stay quiet when the data ends exactly where a word would
    // begin; layout 1 reports any shortfall.
    if (layout == 1) {
        AddError(SEV_ERROR, DIAG_READ_U16_SHORT, ctx, 2);
    } else if (got > 0) {
        AddError(SEV_ERROR, layout == 2 ? DIAG_READ_U32_SHORT : DIAG_READ_U16_SHORT, ctx, 2);
    }
    return false;
}

bool FLENT_IO::WriteHeaderWord(uint16_t type, uint16_t count, uint16_t tag) {
    const int layout = Layout();
    uint32_t word = 0;
    if (layout == 1) {
        if (type > 31 || count > 31 || tag > 16383) return false;
        word = type * 524288u + count * 16384u + tag;
    } else if (layout == 2) {
        if (type > 255 || count > 255) return false;
        word = type * 16777216u + count * 65536u + tag;
    } else {
        if (type > 7 || count > 7 || tag > 1023) return false;
        word = type * 8192u + count * 1024u + tag;
    }
    uint8_t b[4];
    const int width = EncodeWord(layout, word, b);
    return WriteBytes(b, static_cast<uint64_t>(width));
}

bool FLENT_IO::WriteAttributeWord(uint32_t low16, uint16_t ctx) {
    const int layout = Layout();
    const uint32_t word = layout == 1   ? low16 + 0x080000u
                          : layout == 2 ? low16 + 0x01000000u
                                        : low16;
    uint8_t b[4];
    const int width = EncodeWord(layout, word, b);
    if (WriteBytes(b, static_cast<uint64_t>(width))) return true;
    failed = true;
    AddError(SEV_ERROR, DIAG_WRITE_U16, ctx, 1);
    return false;
}

namespace {
// An out-of-range argument is refused before anything is written.
bool RefuseArgument(FLENT_IO& io, uint16_t ctx) {
    io.failed = true;
    io.AddError(SEV_ERROR, DIAG_WRITE_U16, ctx, 1);
    return false;
}
}  // namespace

bool FLENT_IO::WriteUserByteWord(uint16_t slot, uint8_t value, uint16_t ctx) {
    if (slot > 7) return RefuseArgument(*this, ctx);
    return WriteAttributeWord(0x2800u + slot * 256u + value, ctx);
}

bool FLENT_IO::WriteBlockNumberWord(uint16_t number, uint16_t ctx) {
    if (number > 1023) return RefuseArgument(*this, ctx);
    return WriteAttributeWord(0x2400u + number, ctx);
}

bool FLENT_IO::WriteBlockNameWord(uint16_t length, const char* name, uint16_t ctx) {
    if (length > 1023) return RefuseArgument(*this, ctx);
    const bool ok = WriteAttributeWord(0x2000u + length, ctx);
    // The name's bytes follow as a byte run; the result reports the word alone.
    WriteData(name, length, ctx);
    return ok;
}

bool FLENT_IO::WriteEndMarker(uint16_t ctx) {
    // The end marker is all zero bytes, without the attribute type bits.
    const int layout = Layout();
    const uint8_t zeros[4] = {0, 0, 0, 0};
    const uint64_t width = layout == 1 ? 3 : layout == 2 ? 4 : 2;
    if (WriteBytes(zeros, width)) return true;
    failed = true;
    AddError(SEV_ERROR, DIAG_WRITE_U16, ctx, 1);
    return false;
}

}  // namespace flent
