// SPDX-License-Identifier: Apache-2.0
// `flent dump`: the tree as text, one line per entry, indented two spaces per
// level, for reading in a terminal and for grep.
#pragma once

#include <cstdint>
#include <string>

#include "entries/entry.h"

namespace flent::tool {

struct DumpOptions {
    uint32_t depth = 0;     // levels shown (the root is level 1); 0 shows all
    uint32_t elements = 8;  // array elements shown per line
    uint32_t bytes = 64;    // string and blob bytes shown per line
};

// Appends the lines of the tree under `top` (a root block, or any entry of
// a tree for `dump --path`; it is shown at level 1) to `out`.
void DumpTree(const FLENT& top, const DumpOptions& options, std::string& out);

}  // namespace flent::tool
