/*
 * Hides the platform's dynamic loader behind three helpers that pass an opaque handle, so the
 * class code needs no platform branches. The constructor opens the library, then resolves the
 * function pointers through Symbol; a failure at either step leaves ok_ false and its reason in
 * error_. Once the destructor has closed the handle, those pointers must not be called.
 */
#include "tests/interface/loader_helpers.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace flent::test {

namespace {

void* Open(const char* file, std::string* error) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(file);
    if (module == nullptr) *error = "LoadLibraryA failed, error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
#else
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) *error = dlerror();
    return handle;
#endif
}

void* Lookup(void* handle, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

void Close(void* handle) {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

}  // namespace

SizesLibrary::SizesLibrary() {
    handle_ = Open(FLENT_SIZES_LIBRARY, &error_);
    if (handle_ == nullptr) {
        error_ = std::string("cannot load ") + FLENT_SIZES_LIBRARY + ": " + error_;
        return;
    }
    tableLength = reinterpret_cast<GetSizesTableLengthFn>(Symbol("GetSizesTableLength"));
    table = reinterpret_cast<GetSizesTableFn>(Symbol("GetSizesTable"));
    dataLength = reinterpret_cast<GetSizesTableDataLengthFn>(Symbol("GetSizesTableDataLength"));
    data = reinterpret_cast<GetSizesTableDataFn>(Symbol("GetSizesTableData"));
    ok_ = tableLength != nullptr && table != nullptr && dataLength != nullptr && data != nullptr;
}

SizesLibrary::~SizesLibrary() {
    // Null only after a failed load; a missing export still leaves a handle to close.
    if (handle_ != nullptr) Close(handle_);
}

void* SizesLibrary::Symbol(const char* name) {
    void* p = Lookup(handle_, name);
    // Appends, so several missing exports are all reported.
    if (p == nullptr) error_ += std::string("missing export ") + name + "; ";
    return p;
}

}  // namespace flent::test
