// SPDX-License-Identifier: Apache-2.0
// Writing a tree as a complete stream file with the engine's writer, and the
// stream size the tree has in each layout variant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entries/entry.h"
#include "tools/flent/stream_file.h"

namespace flent::tool {

// 28 (magic word and six header words) + the root block's encoded size.
uint64_t StreamSize(FLENT_BLK& root, uint16_t variant);

struct WriteResult {
    bool ok = false;                      // every byte written and the file closed
    std::string problem;                  // why not, when the file itself failed
    std::vector<Diagnostic> diagnostics;  // what the writer reported
};

// Writes magic word, header (its third word the array key) and tree to
// `path` in `header.variant`, as a platform::OutputFile: what stood at `path` is
// replaced only by a complete stream the writer reported no error for, and
// is otherwise left as it was.
WriteResult WriteStreamFile(const std::string& path, const StreamHeader& header, FLENT_BLK& root);

}  // namespace flent::tool
