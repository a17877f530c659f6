// Loads the built sizes library at run time, as a host does, and looks its
// four functions up by their plain names. The only file of the suite that
// knows Windows from POSIX.
#pragma once

#include <string>

#include "flent/sizes_table.h"

namespace flent::test {

class SizesLibrary {
  public:
    // Loads the library named by FLENT_SIZES_LIBRARY; ok() tells whether it
    // and all four functions were found, error() why not.
    SizesLibrary();
    // Unloads it, so that the next load starts from fresh state.
    ~SizesLibrary();
    SizesLibrary(const SizesLibrary&) = delete;
    SizesLibrary& operator=(const SizesLibrary&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    GetSizesTableLengthFn tableLength = nullptr;
    GetSizesTableFn table = nullptr;
    GetSizesTableDataLengthFn dataLength = nullptr;
    GetSizesTableDataFn data = nullptr;

  private:
    void* Symbol(const char* name);

    void* handle_ = nullptr;
    bool ok_ = false;
    std::string error_;
};

}  // namespace flent::test
