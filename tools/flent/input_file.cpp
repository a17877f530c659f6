// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/input_file.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/file_output.h"
#include "platform/platform.h"
#include "tools/flent/stream_file.h"

namespace flent::tool {
namespace {

// One reader of standard input at a time (check's workers).
std::mutex stdinLock;

// The caller owns and closes the file returned, which stands at its first byte. On failure the
// scratch file is closed here.
FILE* SpoolStandardInput(std::string* problem) {
    // Held for the whole copy, so two workers cannot each get part of the input. The one that
    // comes second finds only what is left.
    const std::lock_guard<std::mutex> hold(stdinLock);
    // Cleared so that a failure which sets no errno reads as EIO, not as some earlier error.
    errno = 0;
    FILE* scratch = platform::OpenScratchFile();
    if (scratch == nullptr) {
        *problem = std::string("standard input: no scratch file for it: ") +
                   std::strerror(errno != 0 ? errno : EIO);
        return nullptr;
    }
    platform::BinaryStandardInput();
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
        if (got != 0 && std::fwrite(buffer.data(), 1, got, scratch) != got) {
            *problem = std::string("standard input: its scratch file could not be written: ") +
                       std::strerror(errno != 0 ? errno : EIO);
            std::fclose(scratch);
            return nullptr;
        }
        // A short read means the end or an error, told apart after the loop. Input of exactly
        // 65536 bytes takes a second read, which gets 0.
        if (got < buffer.size()) break;
    }
    if (std::ferror(stdin) != 0) {
        *problem = "standard input could not be read";
        std::clearerr(stdin);
        std::fclose(scratch);
        return nullptr;
    }
    std::clearerr(stdin);  // read once: a later ask gets what is left
    // Buffered bytes may fail to be written only at the flush, so a full disk can first show here.
    // The rewind lets the caller read from byte 0.
    if (std::fflush(scratch) != 0 || std::fseek(scratch, 0, SEEK_SET) != 0) {
        *problem = "standard input: its scratch file could not be written";
        std::fclose(scratch);
        return nullptr;
    }
    return scratch;
}

}  // namespace

bool IsStandardInput(const std::string& path) {
    return path == "-" || path == "/dev/stdin";
}

FILE* OpenInputFile(const std::string& path, std::string* problem) {
    if (IsStandardInput(path)) return SpoolStandardInput(problem);
    errno = 0;
    FILE* file = platform::OpenSharedRead(path.c_str());
    if (file == nullptr) *problem = OpenProblem(path, errno);
    return file;
}

FILE* OpenDocumentFile(const std::string& path, std::string* problem) {
    // `/dev/stdin` stays the pipe it is: read as it comes and no further.
    if (path == "-") return SpoolStandardInput(problem);
    errno = 0;
    FILE* file = platform::OpenStreamRead(path.c_str());
    if (file == nullptr) *problem = OpenProblem(path, errno);
    return file;
}

}  // namespace flent::tool
