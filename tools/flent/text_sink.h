// SPDX-License-Identifier: Apache-2.0
// Output text gathered in a buffer and handed to a stdio stream in large
// pieces, so that writing a big document needs no copy of it in memory.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace flent::tool {

class TextSink {
  public:
    explicit TextSink(FILE* file) : file_(file) { buffer_.reserve(FLUSH_AT + 4096); }
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    ~TextSink() { Flush(); }

    TextSink& operator<<(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= FLUSH_AT) Flush();
        return *this;
    }
    TextSink& operator<<(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= FLUSH_AT) Flush();
        return *this;
    }
    // Writes what is buffered; false once any write has failed.
    bool Flush() {
        if (!failed_ && !buffer_.empty()) {
            errno = 0;
            if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
                failed_ = true;
                error_ = errno;
            }
        }
        buffer_.clear();
        return !failed_;
    }
    bool failed() const { return failed_; }
    // The system's error of the failed write (0 when it gave none).
    int error() const { return error_; }

  private:
    static constexpr size_t FLUSH_AT = 1 << 20;
    FILE* file_;
    std::string buffer_;
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace flent::tool
