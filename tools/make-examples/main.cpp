// SPDX-License-Identifier: Apache-2.0
// make-examples DIR: writes the sample files (examples/*.flent in the source
// tree) into DIR, creating DIR when it is missing.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "tools/make-examples/examples.h"

namespace {

// Builds the sample streams in memory and writes them as files into the directory named on the
// command line. main checks the arguments, creates the directory, then passes each sample to
// WriteFile and prints its path and size. A file that fails is reported and turns the exit status
// to 1, but the remaining ones are still tried.
constexpr const char* USAGE =
    "usage: make-examples DIR\n"
    "       make-examples --help\n"
    "\n"
    "Writes the sample entry-stream files into DIR (made when missing) and\n"
    "names each with its size. Exit status: 0 when every file was written,\n"
    "1 when one could not be, 2 on bad usage.\n";

// Writes all of `bytes` to `path`; false with the system's reason otherwise.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason) {
    // Binary mode keeps line-feed bytes from being converted on Windows. An existing file is
    // emptied first.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    const size_t put = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    // errno is saved before fclose, which may overwrite it.
    const int writeErr = put == bytes.size() ? 0 : errno;
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here after a
    // complete fwrite.
    const bool closed = std::fclose(f) == 0;
    const int closeErr = closed ? 0 : errno;
    if (writeErr == 0 && closed) return true;
    *reason = std::strerror(writeErr != 0 ? writeErr : closeErr);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << USAGE << std::flush;
        return std::cout ? 0 : 1;
    }
    // A leading dash is taken for a mistyped option, not a directory; such a directory can be
    // given as ./-name.
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::cerr << USAGE;
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    // A directory that already exists is no error, and the error_code form reports failure without
    // throwing.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "make-examples: " << dir << ": cannot be created: " << ec.message() << "\n";
        return 1;
    }
    int status = 0;
    for (const flent::tools::Example& example : flent::tools::BuildExamples()) {
        const std::string path = dir + "/" + example.name;
        std::string reason;
        if (!WriteFile(path, example.bytes, &reason)) {
            std::cerr << "make-examples: " << path << ": cannot be written: " << reason << "\n";
            status = 1;
            continue;
        }
        std::cout << path << " (" << example.bytes.size() << " bytes)\n";
    }
    // Flushed before the test, since a failed write may not show while the text is still buffered.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "make-examples: cannot write to standard output\n";
        status = 1;
    }
    return status;
}
