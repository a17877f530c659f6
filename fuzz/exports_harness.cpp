// SPDX-License-Identifier: Apache-2.0
#include "fuzz/exports_harness.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/alloc.h"
#include "base/byte_order.h"
#include "entries/block_reader.h"
#include "flent/sizes_table.h"
#include "interface/sizes_lookup.h"
#include "platform/platform.h"
#include "stream/flent_io.h"

namespace flent::fuzz {
namespace {

// A file of this process's own in the temporary folder.
std::filesystem::path InputPath() {
    // Only its address is used: the low 24 bits go into the file name. The name therefore stays
    // the same for the whole process, and each input overwrites the file of the one before.
    static const int anchor = 0;
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = ".";
    return dir / ("flent-exports-input-" +
                  std::to_string(reinterpret_cast<uintptr_t>(&anchor) & 0xFFFFFF) + ".flent");
}

// The defaults are the not-found answers, which stand when the file cannot be opened or its header
// is refused.
struct Answer {
    int32_t table = sizes::TABLE_NOT_FOUND;
    std::string text;
    int32_t data = sizes::DATA_NOT_FOUND;
    std::string dataText;
};

// What the exports must answer: the whole tree read from the file, as the
// exports read it, and looked up.
Answer FullRead(const std::string& path) {
    Answer a;
    // The table and the data are each looked up in a read of their own, with a newly opened file
    // and a new context, so neither look-up sees state left by the other.
    for (bool table : {true, false}) {
        FILE* file = platform::OpenSharedRead(path.c_str());
        if (file == nullptr) continue;
        unsigned char b[4];
        std::rewind(file);
        // The variant is the first little-endian 16-bit word less 0x54DC, wrapped to 16 bits:
        // bytes DE 54 give 2, and 00 00 give 0xAB24. Fewer than four bytes give 0xFFFF.
        const uint16_t variant = std::fread(b, 1, 4, file) == 4
                                     ? static_cast<uint16_t>(LoadLE16(b) - 0x54DC)
                                     : uint16_t{0xFFFF};
        FLENT_IO io;
        io.Init(file, 0, variant);
        // The exports compare no list members: no limit on that comparing.
        io.distinctWorkLimit = 0;
        uint32_t word = 0;
        // `true` tells the reader that the first four bytes have already been taken from the file.
        if (io.ReadFileHeader(&word, true)) {
            FLENT_BLK root(io.HeaderTag(word), nullptr);
            ReadBlockBody(&root, io, READ_ROOT);
            // The text is copied into the answer while `root` still exists, and by length, so a
            // zero byte within it does not cut it short.
            const sizes::SizesFound found =
                table ? sizes::LookUpSizesTable(root) : sizes::LookUpSizesData(root);
            (table ? a.table : a.data) = found.answer;
            (table ? a.text : a.dataText)
                .assign(found.text == nullptr ? "" : found.text, found.length);
        }
        std::fclose(file);
        io.Done();
    }
    return a;
}

}  // namespace

std::vector<std::string> CheckExports(const uint8_t* data, size_t size) {
    std::vector<std::string> problems;
    const std::string path = InputPath().string();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return {"cannot write " + path};
        const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
        // The close is evaluated first, so the file is closed even after a short write, and an
        // error that only shows when buffered bytes are flushed is caught too.
        if (std::fclose(f) != 0 || !written) return {"cannot write " + path};
    }
    // Done before the allocation baseline is taken, so the reference read has no part in the leak
    // check.
    const Answer want = FullRead(path);

    alloc_test::Reset();
    const uint64_t before = alloc_test::Get().outstanding;
    // Filled beforehand so that a copy call which writes nothing shows up as "stale" and is not
    // taken for an empty result.
    std::string text = "stale", dataText = "stale", other = "stale";
    // The copy calls get no path: they deliver what the preceding length call left behind. The
    // order of these calls is therefore part of the check and must not be changed.
    const int32_t table = GetSizesTableLength(path.c_str());
    GetSizesTable(nullptr, &text);
    GetSizesTableData(nullptr, &other);
    if (!other.empty()) problems.push_back("the table's length call left data to copy");
    const int32_t dataLength = GetSizesTableDataLength(path.c_str());
    GetSizesTableData(nullptr, &dataText);
    other = "stale";
    GetSizesTable(nullptr, &other);
    if (!other.empty()) problems.push_back("the data's length call left a table to copy");
    // Checked after the last copy call, when the exports should hold no result any more.
    if (alloc_test::Get().outstanding != before) problems.push_back("the exports left storage");

    if (table != want.table || text != want.text) {
        problems.push_back("table " + std::to_string(table) + " '" + text + "', the full read " +
                           std::to_string(want.table) + " '" + want.text + "'");
    }
    if (dataLength != want.data || dataText != want.dataText) {
        problems.push_back("data " + std::to_string(dataLength) + " '" + dataText +
                           "', the full read " + std::to_string(want.data) + " '" + want.dataText +
                           "'");
    }
    std::error_code ec;
    // The error_code form does not throw; a file that could not be removed is overwritten by the
    // next input.
    std::filesystem::remove(path, ec);
    return problems;
}

}  // namespace flent::fuzz
