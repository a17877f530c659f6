// SPDX-License-Identifier: Apache-2.0
#include "tools/flent-sizes/sizes_library.h"

#include <filesystem>
#include <system_error>

namespace flent::tools {

// Loads the sizes-table library at run time and puts its four exports behind one object that owns
// the handle. Load fills the handle and the function pointers together, Ask calls through them,
// and the handle is closed on destruction, so the pointers must not be used after that.
SizesLibrary::~SizesLibrary() {
    platform::LibraryClose(handle_);
}

bool SizesLibrary::Load(const std::string& path, std::string* error) {
    char reason[512] = "";
    // A relative path is made absolute first: Windows looks a relative name
    // up along its search path (the program's folder first), not only from
    // the current directory, and could load another file of that name.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If no absolute path can be formed, the path is tried as given.
    const std::string file = ec ? path : absolute.string();
    platform::LibraryHandle handle = platform::LibraryOpen(file.c_str(), reason, sizeof reason);
    if (handle == nullptr) {
        *error = "cannot load library " + path + ": " + reason;
        return false;
    }
    // From here on an empty error means that no export is missing, so it must start out empty.
    error->clear();
    const auto find = [&](const char* name) {
        platform::LibrarySymbol symbol = platform::LibraryFind(handle, name);
        if (symbol == nullptr) {
            if (!error->empty()) *error += '\n';
            *error += "library " + path + " has no export " + name;
        }
        return symbol;
    };
    const auto tableLength = reinterpret_cast<GetSizesTableLengthFn>(find("GetSizesTableLength"));
    const auto table = reinterpret_cast<GetSizesTableFn>(find("GetSizesTable"));
    const auto dataLength =
        reinterpret_cast<GetSizesTableDataLengthFn>(find("GetSizesTableDataLength"));
    const auto data = reinterpret_cast<GetSizesTableDataFn>(find("GetSizesTableData"));
    // Tested after all four lookups, so one call names each missing export. Only the new handle is
    // closed; a library loaded earlier stays in use.
    if (!error->empty()) {
        platform::LibraryClose(handle);
        return false;
    }
    platform::LibraryClose(handle_);
    handle_ = handle;
    tableLength_ = tableLength;
    table_ = table;
    dataLength_ = dataLength;
    data_ = data;
    return true;
}

SizesAnswer SizesLibrary::Ask(const char* path) const {
    SizesAnswer answer;
    // Without a library the answer keeps its defaults: zeros and empty texts.
    if (handle_ == nullptr) return answer;
    answer.table = TableLength(path);
    Table(nullptr, &answer.text);
    answer.dataLength = DataLength(path);
    Data(nullptr, &answer.data);
    return answer;
}

}  // namespace flent::tools
