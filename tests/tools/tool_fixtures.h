// SPDX-License-Identifier: Apache-2.0
// Running the built programs (flent-sizes, make-examples) from the tests the
// way a user does: as separate processes, with their output captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/temp_dir_helpers.h"

namespace flent::test {

// The directory that holds this test executable; the programs and libraries
// under test are built into the same one.
std::filesystem::path ProgramDir();

// The committed sample files.
std::filesystem::path ExamplesDir();

// What a program run produced.
struct Outcome {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
};

// Runs ProgramDir()/program with `args`, in `cwd` when it is not empty.
// Standard output goes to `stdoutTo` instead when that is given (Outcome::out
// stays empty then); standard input comes from `stdinFrom` when given.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd = {},
                   const std::filesystem::path& stdoutTo = {},
                   const std::filesystem::path& stdinFrom = {});

// The whole content of a file; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& path);

}  // namespace flent::test
