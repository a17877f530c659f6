// SPDX-License-Identifier: Apache-2.0
// The sizes table of a file as the library's four exports report it, asked
// in-process: the exports are compiled into the command.
#pragma once

#include <cstdint>
#include <string>

namespace flent::tool {

struct SizesAnswer {
    int32_t length = 0;      // GetSizesTableLength: -2, the kind, or the text's length
    std::string text;        // GetSizesTable right after it
    int32_t dataLength = 0;  // GetSizesTableDataLength
    std::string data;        // GetSizesTableData right after it
};

SizesAnswer AskSizes(const std::string& path);

}  // namespace flent::tool
