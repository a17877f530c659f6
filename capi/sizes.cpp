// SPDX-License-Identifier: Apache-2.0
// The sizes table of a file through the C interface: the answers of the
// sizes-table library, handed over in the caller's buffer.
#include "capi/copy_out.h"
#include "capi/read_tree.h"
#include "flent/flent_c.h"
#include "interface/sizes_lookup.h"

namespace flent::capi {
namespace {

using LookUp = sizes::SizesFound (*)(const FLENT_BLK& root);

flent_status AskSizes(const char* path, LookUp lookUp, int32_t notFound, int32_t* answer,
                      char* text, size_t size, size_t* needed) {
    flent_tree* tree = nullptr;
    // The tree the exports search: the same answer, also for damaged files.
    flent_status status = ReadTreeFile(path, FLENT_READ_AS_EXPORTS, &tree);
    sizes::SizesFound found{notFound, nullptr, 0};
    if (status == FLENT_OK) found = lookUp(*tree->root);
    if (answer != nullptr) *answer = found.answer;
    // A failed read still tells the caller how much an (empty) text needs.
    const flent_status copied = CopyOut(found.text, found.length, true, text, size, needed);
    FreeTree(tree);
    return status != FLENT_OK ? status : copied;
}

}  // namespace
}  // namespace flent::capi

flent_status flent_sizes_table(const char* path, int32_t* answer, char* text, size_t text_size,
                               size_t* needed) {
    using namespace flent;
    return capi::AskSizes(path, sizes::LookUpSizesTable, sizes::TABLE_NOT_FOUND, answer, text,
                          text_size, needed);
}

flent_status flent_sizes_data(const char* path, int32_t* answer, char* data, size_t data_size,
                              size_t* needed) {
    using namespace flent;
    return capi::AskSizes(path, sizes::LookUpSizesData, sizes::DATA_NOT_FOUND, answer, data,
                          data_size, needed);
}
