// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/sizes_answer.h"

#include "base/byte_order.h"
#include "entries/entry.h"
#include "entries/query_read.h"
#include "flent/sizes_table.h"
#include "interface/sizes_lookup.h"
#include "stream/flent_io.h"

namespace flent::tool {

SizesAnswer AskSizes(const std::string& path) {
    SizesAnswer a;
    a.length = GetSizesTableLength(path.c_str());
    GetSizesTable(nullptr, &a.text);
    a.dataLength = GetSizesTableDataLength(path.c_str());
    GetSizesTableData(nullptr, &a.data);
    return a;
}

SizesAnswer AskSizes(FILE* file) {
    SizesAnswer a;
    a.length = sizes::TABLE_NOT_FOUND;
    a.dataLength = sizes::DATA_NOT_FOUND;
    // The variant as the exports take it: the magic word's low half minus
    // 0x54DC, 0xFFFF when the file holds fewer than 4 bytes.
    std::rewind(file);
    uint8_t b[4];
    const uint16_t variant = std::fread(b, 1, sizeof b, file) == sizeof b
                                 ? static_cast<uint16_t>(LoadLE16(b) - 0x54DC)
                                 : uint16_t{0xFFFF};
    FLENT_IO io;
    io.Init(file, 0, variant);
    uint32_t rootWord = 0;
    if (io.ReadFileHeader(&rootWord, true)) {
        FLENT_BLK root(io.HeaderTag(rootWord), nullptr);
        QueryReadRoot(&root, io);
        // The exports read the file once for each look-up; one read serves
        // both, since a read of the same bytes builds the same tree.
        const sizes::SizesFound table = sizes::LookUpSizesTable(root);
        a.length = table.answer;
        if (table.text != nullptr) a.text.assign(table.text, table.length);
        const sizes::SizesFound data = sizes::LookUpSizesData(root);
        a.dataLength = data.answer;
        if (data.text != nullptr) a.data.assign(data.text, data.length);
    }
    io.Done();
    return a;
}

}  // namespace flent::tool
