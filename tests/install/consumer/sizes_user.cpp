// SPDX-License-Identifier: Apache-2.0
// A host linked against the sizes-table library: asks a file that does not
// exist, which must give the not-found answers and empty strings.
#include <flent/sizes_table.h>

#include <cstdio>
#include <string>

int main() {
    const int32_t table = GetSizesTableLength("no such file.flent");
    std::string text = "old";
    GetSizesTable(nullptr, &text);
    const int32_t data = GetSizesTableDataLength("no such file.flent");
    std::printf("sizes: table %d, text \"%s\", data %d\n", table, text.c_str(), data);
    return table == -2 && text.empty() && data == 0 ? 0 : 1;
}
