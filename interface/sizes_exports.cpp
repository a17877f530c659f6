// SPDX-License-Identifier: Apache-2.0
// The four exported functions and the two strings they keep. A length call
// opens the file, reads its root block with the query read (which builds only
// the entries the look-ups can find), looks the sizes-table entries up, keeps the text it found and
// tears everything else down before it returns; a copy call hands a kept string to the host.
#include <cstdint>
#include <cstdio>
#include <string>

#include "entries/entry.h"
#include "entries/query_read.h"
#include "entries/read_stream.h"
#include "flent/sizes_table.h"
#include "interface/cached_text.h"
#include "interface/sizes_lookup.h"
#include "platform/platform.h"
#include "stream/flent_io.h"
#include "stream/tree_arena.h"

namespace flent::sizes {
namespace {

// Empty at load without any code of ours running; each frees its storage when
// the library is unloaded. A standard library whose string cannot be built at
// compile time (clang 14 over libstdc++ 12) still initialises an empty string
// statically in practice, but cannot promise it.
#if defined(__cpp_lib_constexpr_string) && __cpp_lib_constexpr_string >= 201907L && \
    !(defined(__clang__) && __clang_major__ < 15)
#define FLENT_CONSTINIT constinit
#else
#define FLENT_CONSTINIT
#endif
FLENT_CONSTINIT std::string sizesTable;
FLENT_CONSTINIT std::string sizesTableData;

// Opens `path`, reads the root block and hands it to `lookUp`; the tree, the
// file and the stream context are gone again when this returns. The query
// read builds only the entries the look-ups can find, exactly as the full
// read would leave them. Its failure flag is not consulted: whatever was
// read is searched.
template <class LookUp>
int32_t ReadAndLookUp(const char* path, int32_t notFound, LookUp lookUp) noexcept {
    sizesTableData.clear();
    sizesTable.clear();
    // A null path never reaches the C runtime.
    if (path == nullptr) return notFound;
    FILE* file = platform::OpenSharedRead(path);
    if (file == nullptr) return notFound;

    // Nothing outlives the call, no storage kept for the thread either.
    const NoStorageCache guard;
    FLENT_IO io;
    io.Init(file, 0, 0);
    ReadStreamOptions options;
    options.readRoot = QueryReadRoot;
    const StreamRead read = ReadStream(io, options);
    int32_t result = notFound;
    if (read.root != nullptr) result = lookUp(*read.root);
    delete read.root;
    std::fclose(file);
    io.Done();
    return result;
}

int32_t LookUpTable(const FLENT_BLK& root) noexcept {
    const SizesFound found = LookUpSizesTable(root);
    if (!AssignText(sizesTable, found.text, found.length)) return TABLE_NOT_FOUND;
    return found.answer;
}

int32_t LookUpData(const FLENT_BLK& root) noexcept {
    const SizesFound found = LookUpSizesData(root);
    if (!AssignText(sizesTableData, found.text, found.length)) return DATA_NOT_FOUND;
    return found.answer;
}

void CopyOut(std::string* out, const std::string& kept) noexcept {
    if (out != nullptr) CopyText(*out, kept);
}

}  // namespace
}  // namespace flent::sizes

extern "C" {

int32_t GetSizesTableLength(const char* path) noexcept {
    using namespace flent::sizes;
    return ReadAndLookUp(path, TABLE_NOT_FOUND, LookUpTable);
}

void GetSizesTable(void* /*unused*/, std::string* out) noexcept {
    flent::sizes::CopyOut(out, flent::sizes::sizesTable);
}

int32_t GetSizesTableDataLength(const char* path) noexcept {
    using namespace flent::sizes;
    return ReadAndLookUp(path, DATA_NOT_FOUND, LookUpData);
}

void GetSizesTableData(void* /*unused*/, std::string* out) noexcept {
    flent::sizes::CopyOut(out, flent::sizes::sizesTableData);
}

}  // extern "C"
