// SPDX-License-Identifier: Apache-2.0
// Fixtures for the tests of the flent command: whole streams written by hand
// from block bodies, the named set of them the round-trip tests walk, the
// committed samples and the streams of the fuzz corpus, and a runner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/blocks_helpers.h"
#include "tests/tools/tool_fixtures.h"

namespace flent::test {

// Runs the flent binary.
Outcome Flent(const std::vector<std::string>& args);
// Runs it with standard input read from the file `input`, in `cwd` when given.
Outcome FlentWithInput(const std::vector<std::string>& args, const std::string& input,
                       const std::filesystem::path& cwd = {});

// A stream: magic word 0x12EF54DC + `magicVariant`, six header words (the
// third `key`), the root block's header word (sub-code 1, `rootTag`) in
// `layout`, then `body`, which ends with the root's end marker.
std::string StreamOf(int layout, const BlockBody& body, uint32_t key = 0, uint32_t rootTag = 1);
std::string StreamOf(int layout, const BlockBody& body, const uint32_t words[6], uint32_t rootTag,
                     uint32_t magic);

std::string AsString(const std::vector<uint8_t>& bytes);

struct NamedStream {
    std::string name;
    std::string bytes;
};

// Hand-built streams for the whole-file tests: every kind and form in each
// layout, names, numbers, user bytes, lists, NaN payloads and -0, a non-zero
// key, the entries the root mode passes over, and damaged files.
std::vector<NamedStream> HandBuiltStreams();

// The committed samples, in name order.
std::vector<std::filesystem::path> SampleFiles();

// The streams held by the fuzz corpus and its regressions: each file without
// its two leading control bytes.
std::vector<NamedStream> CorpusStreams();

}  // namespace flent::test
