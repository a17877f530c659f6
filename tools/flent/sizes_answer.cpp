// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/sizes_answer.h"

#include "flent/sizes_table.h"

namespace flent::tool {

SizesAnswer AskSizes(const std::string& path) {
    SizesAnswer a;
    a.length = GetSizesTableLength(path.c_str());
    GetSizesTable(nullptr, &a.text);
    a.dataLength = GetSizesTableDataLength(path.c_str());
    GetSizesTableData(nullptr, &a.data);
    return a;
}

}  // namespace flent::tool
