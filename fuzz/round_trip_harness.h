// SPDX-License-Identifier: Apache-2.0
// Reads one untrusted byte sequence into a tree, writes the tree back in
// every layout, reads that back and checks what must hold for any tree the
// reader can make. The round-trip fuzz target and its replay in CI share it.
//
// What it checks, per layout:
// - the write succeeds and raises nothing, allocates nothing but diagnostic
//   records, and leaves the tree exactly as it was (float and double bits
//   restored); a tree as deep as the reader goes (an empty block one level
//   below its limit) is written too, and reads back with diagnostic 43 alone;
// - WrittenSize plus the 28 header bytes equals the bytes written, and so
//   does EncodedSize once the arrays without elements that the writer leaves
//   out are taken off;
// - the tree read back equals the tree written field by field (tags, kinds,
//   counts, element bit patterns, lengths and bytes, names, numbers, user
//   bytes, order), except where the format itself changes the tree: arrays
//   without elements and lists without members are left out, doubles under
//   tag 288 come back under 290, a block whose children share a tag (wide
//   tags cut to 10 bits, or such doubles meeting a 290) comes back merged
//   and is compared no further than its own fields, and members of a
//   distinct list that differed only in what is left out come back as one;
// - writing what was read back gives the same bytes again; where the format
//   changed the tree, the bytes settle within three rounds.
//
// The first read may be made to lose an allocation: the tree it leaves
// behind, whatever it holds, must make the round trip as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flent::fuzz {

// What one round trip saw, for tests that want more than the problems.
struct RoundTripOutcome {
    bool treeRead = false;       // the header was read and a root made
    bool tooDeep = false;        // the tree holds a block at level 257
    bool formatChanged = false;  // one of the exceptions above applied
    uint64_t bytesWritten[3] = {0, 0, 0};
    std::vector<std::string> problems;
};

// The round trip of a whole stream (magic word, header words, root block),
// read from a flat buffer; `failNth` refuses that allocation of the first
// read (0: none).
RoundTripOutcome RoundTrip(const uint8_t* stream, size_t size, uint64_t failNth = 0);

// RoundTrip on a fuzz input: CONTROL_BYTES control bytes, then the stream.
// Of the control bytes (see read_stream_harness.h) only the refused
// allocation counts; the round trip always reads from a flat buffer.
std::vector<std::string> CheckRoundTripInput(const uint8_t* data, size_t size);

}  // namespace flent::fuzz
