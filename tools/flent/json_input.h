// SPDX-License-Identifier: Apache-2.0
// The JSON document `flent build` reads, from one open of its path: a regular
// file or a pipe, read as it comes. Its bytes reach the JSON reader through a
// std::istream. They can be read again from the start, a pipe's too: the
// bytes of a pipe are kept as they are read (no more than the reader has
// taken, plus one buffer), and a rewind serves them before the rest of the
// input; a regular file is read again from the file, and then kept. A zero
// byte ends what the reader sees (JSON holds none): the caller then refuses
// the document at that place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <istream>
#include <streambuf>
#include <string>

namespace flent::tool {

class JsonInput : private std::streambuf {
  public:
    // Takes `file` (open for reading, closed here); `seekable` when it is a
    // regular file that can be read again from its start.
    JsonInput(FILE* file, bool seekable);
    JsonInput(const JsonInput&) = delete;
    JsonInput& operator=(const JsonInput&) = delete;
    ~JsonInput() override;

    std::istream& stream() { return stream_; }

    // Reads again from the first byte, keeping what is read from then on;
    // false when the file cannot be positioned.
    bool Rewind();

    // The bytes read from the input's start, up to a zero byte: of a pipe
    // all along, of a regular file since the Rewind.
    const std::string& kept() const { return kept_; }

    // A zero byte was met, `zeroAt` bytes into the input.
    bool metZero() const { return metZero_; }
    uint64_t zeroAt() const { return zeroAt_; }
    // The input could not be read (not its end: a failure).
    bool readFailed() const { return readFailed_; }

  private:
    int_type underflow() override;

    FILE* file_;
    std::istream stream_;
    char buffer_[1 << 16];
    bool keep_;
    std::string kept_;
    size_t replay_ = 0;  // next kept byte to serve after a rewind
    bool replaying_ = false;
    uint64_t fileBytes_ = 0;  // bytes taken from the file since its start
    bool metZero_ = false;
    bool zeroInFile_ = false;
    uint64_t zeroAt_ = 0;
    bool readFailed_ = false;
};

}  // namespace flent::tool
