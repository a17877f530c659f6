// SPDX-License-Identifier: Apache-2.0
#include "tests/temp_dir_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <system_error>

namespace flent::test {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view stem) {
    // The counter separates objects within a process, across threads too; the salt, drawn once per
    // process, keeps concurrent processes apart. A name looks like flent_test_<salt>_0.
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        ADD_FAILURE() << "no temporary folder: " << ec.message();
        return;
    }
    // create_directory makes a new folder or reports that one was there:
    // a name already taken is passed over, never shared.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("flent_" + std::string(stem) + "_" +
                                           std::to_string(salt) + "_" + std::to_string(counter++));
        // False with no error means the name was taken, so the loop goes on with the next counter
        // value. A real error would recur under other names, so it ends the attempts at once.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
        if (ec) {
            ADD_FAILURE() << "cannot make " << candidate << ": " << ec.message();
            return;
        }
    }
    ADD_FAILURE() << "no free folder name under " << base;
}

TempDir::~TempDir() {
    // An empty path means the constructor made no folder, so there is nothing to remove. The
    // error_code overload below keeps a failed removal from throwing out of the destructor.
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::Path(const std::string& name) const {
    return (path_ / name).string();
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error is in the stream's state before the check.
    f.close();
    EXPECT_TRUE(f) << "cannot write " << p;
    return p.string();
}

}  // namespace flent::test
