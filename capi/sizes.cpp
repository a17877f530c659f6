// SPDX-License-Identifier: Apache-2.0
// The sizes table of a file, or of bytes in memory, through the C interface:
// the answers of the sizes-table library, handed over in the caller's buffer.
// Bytes in memory are asked through a temporary file that holds them, since
// a file's reads hand over the bytes there are where a memory buffer's hand
// over all or none: only a file gives the library's answers exactly.
#include <cstdio>

#include "capi/copy_out.h"
#include "capi/read_tree.h"
#include "flent/flent_c.h"
#include "interface/sizes_lookup.h"
#include "platform/platform.h"

namespace flent::capi {
namespace {

using LookUp = sizes::SizesFound (*)(const FLENT_BLK& root);

struct Question {
    LookUp lookUp;
    int32_t notFound;
};
constexpr Question TABLE{sizes::LookUpSizesTable, sizes::TABLE_NOT_FOUND};
constexpr Question DATA{sizes::LookUpSizesData, sizes::DATA_NOT_FOUND};

// Asks the file (null: it could not be opened, `openStatus`), which stays
// the caller's.
flent_status Ask(FILE* file, flent_status openStatus, const Question& q, int32_t* answer,
                 char* text, size_t size, size_t* needed) {
    flent_tree* tree = nullptr;
    // The tree the exports search: the same answer, also for damaged files.
    const flent_status status =
        file == nullptr ? openStatus : ReadTreeStdio(file, FLENT_READ_AS_EXPORTS, &tree);
    sizes::SizesFound found{q.notFound, nullptr, 0};
    if (status == FLENT_OK) found = q.lookUp(*tree->root);
    if (answer != nullptr) *answer = found.answer;
    // A failed read still tells the caller how much an (empty) text needs.
    const flent_status copied = CopyOut(found.text, found.length, true, text, size, needed);
    FreeTree(tree);
    return status != FLENT_OK ? status : copied;
}

flent_status AskPath(const char* path, const Question& q, int32_t* answer, char* text, size_t size,
                     size_t* needed) {
    FILE* file = path == nullptr ? nullptr : platform::OpenSharedRead(path);
    const flent_status status =
        Ask(file, path == nullptr ? FLENT_E_ARGUMENT : FLENT_E_OPEN, q, answer, text, size, needed);
    if (file != nullptr) std::fclose(file);
    return status;
}

flent_status AskBytes(const void* bytes, size_t length, const Question& q, int32_t* answer,
                      char* text, size_t size, size_t* needed) {
    const bool valid = bytes != nullptr || length == 0;
    FILE* file = valid ? platform::OpenBytesAsFile(bytes, length) : nullptr;
    const flent_status status =
        Ask(file, valid ? FLENT_E_OPEN : FLENT_E_ARGUMENT, q, answer, text, size, needed);
    if (file != nullptr) std::fclose(file);
    return status;
}

}  // namespace
}  // namespace flent::capi

flent_status flent_sizes_table(const char* path, int32_t* answer, char* text, size_t text_size,
                               size_t* needed) {
    return flent::capi::AskPath(path, flent::capi::TABLE, answer, text, text_size, needed);
}

flent_status flent_sizes_data(const char* path, int32_t* answer, char* data, size_t data_size,
                              size_t* needed) {
    return flent::capi::AskPath(path, flent::capi::DATA, answer, data, data_size, needed);
}

flent_status flent_sizes_table_memory(const void* bytes, size_t size, int32_t* answer, char* text,
                                      size_t text_size, size_t* needed) {
    return flent::capi::AskBytes(bytes, size, flent::capi::TABLE, answer, text, text_size, needed);
}

flent_status flent_sizes_data_memory(const void* bytes, size_t size, int32_t* answer, char* data,
                                     size_t data_size, size_t* needed) {
    return flent::capi::AskBytes(bytes, size, flent::capi::DATA, answer, data, data_size, needed);
}
