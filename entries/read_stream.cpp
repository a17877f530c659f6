// SPDX-License-Identifier: Apache-2.0
#include "entries/read_stream.h"

#include "base/byte_order.h"

namespace flent {

// Takes the stream in order, magic word, header, then root content, storing the variant in the
// context before anything after the magic is read.
StreamRead ReadStream(FLENT_IO& io, const ReadStreamOptions& options) {
    StreamRead r{};
    uint8_t magic[4] = {0, 0, 0, 0};
    while (r.magicBytes < 4 && io.ReadBytes(magic + r.magicBytes, 1) == 1)
        ++r.magicBytes;
    // The subtraction wraps at 16 bits: 0x54DE gives 2, but 0x54DB gives 0xFFFF, the short-stream
    // value too, so only magicBytes tells those apart.
    r.variant =
        r.magicBytes < 4 ? uint16_t{0xFFFF} : static_cast<uint16_t>(LoadLE16(magic) - 0x54DC);
    if (r.magicBytes == 4) r.magic = LoadLE32(magic);
    io.variant = r.variant;
    // DeferBlob acts only while blobPos is negative, so 0 turns deferral off.
    if (!options.deferBlob) io.blobPos = 0;
    uint32_t rootWord = 0;
    if (io.ReadFileHeader(&rootWord, true)) {
        r.root = new FLENT_BLK(io.HeaderTag(rootWord), nullptr);
        if (r.root == nullptr) {
            r.noStorage = true;
        } else if (options.readRoot != nullptr) {
            options.readRoot(r.root, io);
        } else {
            ReadBlockBody(r.root, io, options.mode);
        }
    }
    // The key is the third word of the stream, kept apart from headerWords.
    const uint32_t words[6] = {io.headerWords[0], io.headerWords[1], io.key,
                               io.headerWords[2], io.headerWords[3], io.headerWords[4]};
    for (int i = 0; i < 6; ++i)
        r.header[i] = words[i];
    r.failed = io.failed;
    return r;
}

}  // namespace flent
