// Running the built programs (flent-sizes, make-examples) from the tests the
// way a user does: as separate processes, with their output captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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
// stays empty then).
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd = {},
                   const std::filesystem::path& stdoutTo = {});

// A fresh directory of its own, removed with everything in it at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` into the file `name` here and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;

  private:
    std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& path);

}  // namespace flent::test
