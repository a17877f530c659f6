// SPDX-License-Identifier: Apache-2.0
#include "tools/flent-sizes/stream_check.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/byte_order.h"

namespace flent::tools {
namespace {

namespace fs = std::filesystem;

// Checks that a path leads to a regular file whose first 28 bytes can be an entry stream's header.
// The tests run from the file's status through opening and reading to the magic word, and the
// first that fails sets the reason and ends the check. Nothing past the header is read.
constexpr size_t STREAM_HEADER_BYTES = 4 + 6 * 4;  // magic word and six header words
constexpr uint32_t FIRST_VARIANT_LOW = 0x54DC;
constexpr uint32_t VARIANT_COUNT = 3;

}  // namespace

bool CheckStreamFile(const std::string& path, std::string* reason) {
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(path), ec);
    // Tested before ec, which may be set for a missing path too; the general message would then
    // hide this one.
    if (st.type() == fs::file_type::not_found) {
        *reason = "no such file";
        return false;
    }
    if (ec) {
        *reason = "cannot be examined: " + ec.message();
        return false;
    }
    if (st.type() == fs::file_type::directory) {
        *reason = "is a directory";
        return false;
    }
    if (st.type() != fs::file_type::regular) {
        *reason = "is not a regular file (a FIFO, device or socket is not read)";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *reason = std::string("cannot be opened for reading: ") + std::strerror(errno);
        return false;
    }
    unsigned char head[STREAM_HEADER_BYTES];
    const size_t got = std::fread(head, 1, sizeof head, f);
    // Asked before fclose, after which f is no longer valid.
    const bool readFailed = std::ferror(f) != 0;
    std::fclose(f);
    if (readFailed) {
        *reason = "cannot be read";
        return false;
    }
    if (got < sizeof head) {
        *reason = "is not an entry stream: " + std::to_string(got) +
                  " bytes, shorter than the 28-byte header";
        return false;
    }
    const uint32_t low = LoadLE16(head);
    // The unsigned subtraction checks both ends at once: 0x54DD gives 1 and passes, while 0x54DB
    // wraps to 0xFFFFFFFF and is refused.
    if (low - FIRST_VARIANT_LOW >= VARIANT_COUNT) {
        char magic[16];
        std::snprintf(magic, sizeof magic, "0x%08lX", static_cast<unsigned long>(LoadLE32(head)));
        *reason =
            std::string("is not an entry stream: magic word ") + magic + " names no layout variant";
        return false;
    }
    return true;
}

}  // namespace flent::tools
