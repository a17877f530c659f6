// SPDX-License-Identifier: Apache-2.0
// Hand-built streams that the mutation test starts from and that the fuzz
// corpus holds: whole streams (magic word, six header words, root word,
// root block), written word by word from the format's rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flent::test {

struct SeedStream {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The array key every seed stores in its third header word.
constexpr uint32_t SEED_KEY = 0x1234ABCD;

// A stream of `layout` whose root block (tag 1) has `body` (up to and
// including the root's end marker) after the file header.
std::vector<uint8_t> WholeStream(int layout, const std::vector<uint8_t>& body);

// Every entry form in one stream, per layout: attributes, strings and blobs
// of both lengths, the deferred blob, the strings the root leaves out, arrays
// of every kind in every form (tag 288 included), a repeated tag, nested
// blocks, a block list, an out-of-range float, and in layouts 1 and 2 an
// unknown wire type, an unknown sub-code and a tag above 1023.
std::vector<uint8_t> FormsStream(int layout);

// A distinct list (tag 40) with a repeated and a differing member, a block
// whose tag comes twice, and lists nested in members.
std::vector<uint8_t> ListsStream();

// Lengths and counts far beyond the bytes that follow them, each the last
// thing in its stream: one stream per claim.
std::vector<SeedStream> HugeClaimStreams(int layout);

// All of the above for the three layouts.
std::vector<SeedStream> HandBuiltSeeds();

}  // namespace flent::test
