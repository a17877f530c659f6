// SPDX-License-Identifier: Apache-2.0
// The sizes-table library as a host sees it: loaded at run time and its four
// exports looked up by name. The one wrapper of the loader for the tool and
// the export-level tests.
#pragma once

#include <cstdint>
#include <string>

#include "flent/sizes_table.h"
#include "platform/dynlib.h"

namespace flent::tools {

// What the four exports report for one file.
struct SizesAnswer {
    int32_t table = 0;       // GetSizesTableLength
    std::string text;        // GetSizesTable right after it
    int32_t dataLength = 0;  // GetSizesTableDataLength
    std::string data;        // GetSizesTableData right after it
};

class SizesLibrary {
  public:
    SizesLibrary() = default;
    SizesLibrary(const SizesLibrary&) = delete;
    SizesLibrary& operator=(const SizesLibrary&) = delete;
    ~SizesLibrary();

    // Loads the library at `path` and finds all four exports. On failure
    // returns false with one line per problem in `error` (the library stays
    // unloaded).
    bool Load(const std::string& path, std::string* error);

    // Asks about one file. The copy exports only hand out what the latest
    // length call cached, so each copy follows its own length call directly.
    SizesAnswer Ask(const char* path) const;

    // The four exports one by one, for a loaded library only.
    int32_t TableLength(const char* path) const { return tableLength_(path); }
    void Table(void* unused, std::string* out) const { table_(unused, out); }
    int32_t DataLength(const char* path) const { return dataLength_(path); }
    void Data(void* unused, std::string* out) const { data_(unused, out); }

  private:
    platform::LibraryHandle handle_ = nullptr;
    GetSizesTableLengthFn tableLength_ = nullptr;
    GetSizesTableFn table_ = nullptr;
    GetSizesTableDataLengthFn dataLength_ = nullptr;
    GetSizesTableDataFn data_ = nullptr;
};

}  // namespace flent::tools
