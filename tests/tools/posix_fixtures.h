// SPDX-License-Identifier: Apache-2.0
// What the process tests of flent need beyond running it, on POSIX systems
// only: a shell line, a FIFO fed or left without a writer (never waited on
// for longer than a deadline, so that a program that hangs fails its test
// instead of stopping the suite), and a shell-quoted path. On other systems
// POSIX_TESTS is false and the tests using these skip themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace flent::test {

#ifdef _WIN32
constexpr bool POSIX_TESTS = false;
#else
constexpr bool POSIX_TESTS = true;
#endif

// The path of a program built beside the tests.
std::string ProgramPath(const std::string& program);

// `text` between single quotes for sh.
std::string ShellQuoted(const std::string& text);

// Runs `line` with sh; its exit status, -1 when it did not exit normally.
int Shell(const std::string& line);

// The time a program under test may take before it is taken to hang.
constexpr std::chrono::seconds HANG_DEADLINE{20};

// While it lives, makes sure nothing stays blocked on the FIFO at `path`:
// if it is not released by then, at the deadline it opens the FIFO as reader
// and writer at once (which never waits) and closes it again, so that an
// open or a read waiting on it returns. fired() says that it had to.
class FifoWatchdog {
  public:
    explicit FifoWatchdog(std::string path);
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Ends the watch; true when the deadline had to release the FIFO.
    bool Release();

  private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// Feeds a FIFO from a thread: waits (up to the deadline) for a reader to
// open it, then writes `bytes` repeated until `limit` bytes are written or
// the reader goes away, and closes it.
class FifoFeeder {
  public:
    FifoFeeder(std::string path, std::string bytes, uint64_t limit);
    ~FifoFeeder();
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

    // Called once the reader is done: waits for the thread (a feeder still
    // waiting for a reader gives up); how many bytes reached the FIFO, -1
    // when no reader came.
    int64_t Finish();

  private:
    std::string path_, bytes_;
    uint64_t limit_;
    int64_t written_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace flent::test
