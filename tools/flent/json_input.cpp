// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/json_input.h"

#include <algorithm>
#include <cstring>

namespace flent::tool {

JsonInput::JsonInput(FILE* file, bool seekable) : file_(file), stream_(this), keep_(!seekable) {}

JsonInput::~JsonInput() {
    if (file_ != nullptr) std::fclose(file_);
}

bool JsonInput::Rewind() {
    if (!keep_) {
        // A regular file is read again from the file itself.
        if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
        fileBytes_ = 0;
        zeroInFile_ = false;
        kept_.clear();
        keep_ = true;
    } else {
        // The kept bytes first, then the rest of the input.
        replaying_ = true;
        replay_ = 0;
    }
    metZero_ = false;
    setg(buffer_, buffer_, buffer_);
    stream_.clear();
    return true;
}

JsonInput::int_type JsonInput::underflow() {
    if (metZero_) return traits_type::eof();
    if (replaying_ && replay_ < kept_.size()) {
        // Served from the kept bytes, copied so that keeping more cannot move
        // what the reader is reading.
        const size_t n = std::min(sizeof buffer_, kept_.size() - replay_);
        std::memcpy(buffer_, kept_.data() + replay_, n);
        replay_ += n;
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(buffer_[0]);
    }
    replaying_ = false;
    if (zeroInFile_) {
        // Nothing after a zero byte is read: the document ends there.
        metZero_ = true;
        return traits_type::eof();
    }
    if (file_ == nullptr || readFailed_) return traits_type::eof();
    const size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (n == 0) {
        if (std::ferror(file_) != 0) readFailed_ = true;
        return traits_type::eof();
    }
    const uint64_t start = fileBytes_;
    fileBytes_ += n;
    size_t take = n;
    if (const void* zero = std::memchr(buffer_, 0, n); zero != nullptr) {
        take = static_cast<size_t>(static_cast<const char*>(zero) - buffer_);
        // Met only when the reader asks for the byte at the zero.
        zeroInFile_ = true;
        zeroAt_ = start + take;
    }
    if (keep_) {
        kept_.append(buffer_, take);
        replay_ = kept_.size();
    }
    if (take == 0) {
        metZero_ = true;
        return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + take);
    return traits_type::to_int_type(buffer_[0]);
}

}  // namespace flent::tool
