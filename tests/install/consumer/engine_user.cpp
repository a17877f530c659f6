// SPDX-License-Identifier: Apache-2.0
// A C++ program using the engine through <flent/...> alone: reads a small
// stream from memory and prints the root's tag and its string child.
#include <flent/flent.h>

// The consumer's own "base/alloc.h", beside the engine's.
#include "base/alloc.h"

#include <cstdio>
#include <cstring>

// Only the engine's headers are in view, never the rest of flent's sources.
#if __has_include("tests/stream_helpers.h") || __has_include("tools/flent-sizes/main.cpp")
#error "the flent source tree is on the include path"
#endif
#if __has_include("stream/flent_io.h") || __has_include("entries/entry.h")
#error "the engine's folders are top-level names on the include path"
#endif

int main() {
    // Variant 0: magic word, six header words, block 7 holding string 3 "hi".
    const unsigned char bytes[] = {0xDC, 0x54, 0xEF, 0x12, 0,    0,    0, 0, 0,   0,   0, 0, 0,
                                   0,    0,    0,    0,    0,    0,    0, 0, 0,   0,   0, 0, 0,
                                   0,    0,    0x07, 0x04, 0x03, 0x08, 2, 0, 'h', 'i', 0, 0};
    flent::FLENT_IO io;
    flent::FLENT_MBUF* buf = flent::NewFlatBuf(bytes, sizeof bytes);
    if (buf == nullptr) return 1;
    io.InitFlat(buf, 0, 0);
    uint32_t word = 0;
    int status = 1;
    if (io.ReadFileHeader(&word, false)) {
        flent::FLENT_BLK root(io.HeaderTag(word), nullptr);
        flent::ReadBlockBody(&root, io, flent::READ_ROOT);
        const auto* s = static_cast<const flent::FLENT_STR*>(root.Find(3, flent::KIND_STR));
        if (s != nullptr && !io.failed) {
            std::printf("engine: root %u, text %s\n", static_cast<unsigned>(root.tag), s->data);
            status = 0;
        }
    }
    io.Done();
    return OwnAllocMarker() == 7 ? status : 1;
}
