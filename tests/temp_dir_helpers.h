// SPDX-License-Identifier: Apache-2.0
// The one temporary-folder helper of every test suite: a folder of its own
// under the system's temporary folder, made afresh for each object (never a
// folder that is there already, also with concurrent test processes) and
// removed with everything in it when the object goes. Standard library and
// GoogleTest only, so that the export-level suite can use it too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace flent::test {

class TempDir {
  public:
    // Makes the folder; a test failure is recorded when none can be made
    // (path() is then empty).
    explicit TempDir(std::string_view stem = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` in the folder; the file is not created.
    std::string Path(const std::string& name) const;
    // Writes `bytes` into the file `name` here (replacing it) and returns its
    // path; a test failure is recorded when it cannot be written.
    std::string Write(const std::string& name, const std::string& bytes) const;

  private:
    std::filesystem::path path_;
};

}  // namespace flent::test
