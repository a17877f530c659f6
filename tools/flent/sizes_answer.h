// SPDX-License-Identifier: Apache-2.0
// The sizes table of a file as the library's four exports report it. The
// exports open the file by its path; this asks the same question of a file
// already open, so that `flent info` reads one file and never opens its path
// twice. The answer is the exports' own: the same read (the query read, from
// the file's start, with the variant the magic word names) and the same two
// look-ups they make (interface/sizes_lookup.h), whose texts end before the
// first zero byte as the kept strings do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace flent::tool {

struct SizesAnswer {
    int32_t length = 0;      // GetSizesTableLength: -2, the kind, or the text's length
    std::string text;        // GetSizesTable right after it
    int32_t dataLength = 0;  // GetSizesTableDataLength
    std::string data;        // GetSizesTableData right after it
};

// Asks the four exports about the file at `path`.
SizesAnswer AskSizes(const std::string& path);

// The answers the exports give for the file `file` is open on, read from
// its start; where the file stands afterwards is not specified.
SizesAnswer AskSizes(FILE* file);

}  // namespace flent::tool
