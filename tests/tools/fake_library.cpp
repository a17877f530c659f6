// SPDX-License-Identifier: Apache-2.0
// A stand-in for the sizes-table library, loaded by flent-sizes in its tests.
// It keeps the host protocol (each length call empties both kept strings; a
// copy hands out what the matching length call kept) but answers from the
// file's raw bytes after the 28-byte stream header (which the tool checks
// before it asks), so a test controls every byte the tool has to show:
//   text = those bytes, table       = their count + 10
//   data = those bytes, data length = their count + 20
// Built without GetSizesTableData when FLENT_FAKE_WITHOUT_DATA_COPY is set.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string keptText;
std::string keptData;

constexpr size_t STREAM_HEADER_BYTES = 28;

bool Slurp(const char* path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    bytes->erase(0, STREAM_HEADER_BYTES);
    return true;
}

}  // namespace

extern "C" {

int32_t GetSizesTableLength(const char* path) {
    keptText.clear();
    keptData.clear();
    if (!Slurp(path, &keptText)) return -2;
    return static_cast<int32_t>(keptText.size()) + 10;
}

void GetSizesTable(void*, std::string* out) {
    *out = keptText;
}

int32_t GetSizesTableDataLength(const char* path) {
    keptText.clear();
    keptData.clear();
    if (!Slurp(path, &keptData)) return 0;
    return static_cast<int32_t>(keptData.size()) + 20;
}

#ifndef FLENT_FAKE_WITHOUT_DATA_COPY
void GetSizesTableData(void*, std::string* out) {
    *out = keptData;
}
#endif

}  // extern "C"
