// SPDX-License-Identifier: Apache-2.0
#include "tests/tools/posix_fixtures.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "platform/process.h"
#include "tests/tools/tool_fixtures.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace flent::test {

std::string ProgramPath(const std::string& program) {
    return (ProgramDir() / platform::ProgramFileName(program)).string();
}

std::string ShellQuoted(const std::string& text) {
    std::string q = "'";
    for (const char c : text) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

#ifdef _WIN32

int Shell(const std::string&) {
    return -1;
}

FifoWatchdog::FifoWatchdog(std::string path) : path_(std::move(path)) {}
FifoWatchdog::~FifoWatchdog() = default;
bool FifoWatchdog::Release() {
    return false;
}

FifoFeeder::FifoFeeder(std::string path, std::string bytes, uint64_t limit)
    : path_(std::move(path)), bytes_(std::move(bytes)), limit_(limit) {}
FifoFeeder::~FifoFeeder() = default;
int64_t FifoFeeder::Finish() {
    return -1;
}

#else

int Shell(const std::string& line) {
    const int status = std::system(line.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FifoWatchdog::FifoWatchdog(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (cv_.wait_for(lock, HANG_DEADLINE, [this] { return released_; })) return;
        fired_ = true;
        const int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
    });
}

FifoWatchdog::~FifoWatchdog() {
    Release();
}

bool FifoWatchdog::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
}

FifoFeeder::FifoFeeder(std::string path, std::string bytes, uint64_t limit)
    : path_(std::move(path)), bytes_(std::move(bytes)), limit_(limit) {
    // A reader that goes away must give EPIPE, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // The writing end is open before any reader comes, so that a reader
    // waits for the bytes instead of finding the FIFO empty: opened as
    // reader and writer at once (which never waits), the FIFO can be opened
    // for writing alone, and the first open is closed again.
    const int both = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const int fd = both < 0 ? -1 : open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (both >= 0) close(both);
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    thread_ = std::thread([this, fd] {
        const auto deadline = std::chrono::steady_clock::now() + HANG_DEADLINE;
        int64_t written = 0;
        while (static_cast<uint64_t>(written) < limit_ && !bytes_.empty()) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(bytes_.size(), limit_ - written));
            const ssize_t w = write(fd, bytes_.data(), n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && errno == EPIPE && written == 0 && !stop_ &&
                std::chrono::steady_clock::now() < deadline) {
                // No reader has come yet.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (w <= 0) break;
            written += w;
        }
        close(fd);
        written_ = written;
    });
}

FifoFeeder::~FifoFeeder() {
    Finish();
}

int64_t FifoFeeder::Finish() {
    // The reader has had its turn: a feeder still waiting for one gives up.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return written_;
}

#endif

}  // namespace flent::test
