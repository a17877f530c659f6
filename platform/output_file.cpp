// SPDX-License-Identifier: Apache-2.0
#include "platform/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/file_output.h"
#include "platform/platform.h"

namespace flent::platform {
namespace {

namespace fs = std::filesystem;

std::string ErrorText(int error) {
    return std::strerror(error != 0 ? error : EIO);
}

// A name no file is likely to have, in the directory of `target`.
std::string TempName(const std::string& target, unsigned attempt) {
    static std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path t(target);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x%u.tmp", static_cast<unsigned>(random()), attempt);
    // Appended, not `"." + name`: GCC 12 warns wrongly about overlapping
    // copies in that form in an optimised build (its bug 105329).
    std::string name = ".";
    name += t.filename().string();
    name += suffix;
    return (t.parent_path() / name).string();
}

}  // namespace

bool OutputFile::Open(std::string* problem) {
    if (path_ == "-") {
        // Standard output, written as it is and never closed here.
        toStdout_ = true;
        inPlace_ = true;
        platform::BinaryStandardOutput();
        file_ = stdout;
        return true;
    }
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(path_, ec);
    const fs::file_status st = fs::status(path_, ec);
    target_ = path_;
    if (st.type() == fs::file_type::none) {
        *problem = "cannot be written: " + ec.message();
        return false;
    }
    if (st.type() == fs::file_type::directory) {
        *problem = "cannot be written: is a directory";
        return false;
    }
    // /dev/stdout and the like name a stream already open: it is written
    // through, as a shell's > would, never swapped for a file of our own.
    const bool openStream = path_.rfind("/dev/", 0) == 0 || path_.rfind("/proc/", 0) == 0;
    if (fs::is_symlink(link) && fs::is_regular_file(st) && !openStream) {
        // The link stays; the file it names is the one replaced.
        const fs::path resolved = fs::canonical(path_, ec);
        if (ec) {
            *problem = "cannot be written: " + ec.message();
            return false;
        }
        target_ = resolved.string();
    }
    existed_ = st.type() != fs::file_type::not_found;
    inPlace_ = existed_ && (!fs::is_regular_file(st) || openStream);
    if (inPlace_ || (fs::is_symlink(link) && !existed_)) {
        // A device, a FIFO, or a link naming no file yet: written through.
        inPlace_ = true;
        errno = 0;
        file_ = waitForReader_ ? std::fopen(path_.c_str(), "wb") : OpenWrite(path_.c_str());
        if (file_ == nullptr) {
            *problem = "cannot be written: " + ErrorText(errno);
            return false;
        }
        return true;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp_ = TempName(target_, attempt);
        errno = 0;
        file_ = platform::CreateNewFile(temp_.c_str());
        if (file_ != nullptr) {
            // The file replaced keeps its permissions, as one written over
            // in place would.
            if (existed_) fs::permissions(temp_, st.permissions(), ec);
            return true;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    temp_.clear();
    *problem =
        "cannot be written: no new file could be made beside it: " + ErrorText(error) + Aftermath();
    return false;
}

bool OutputFile::Commit(std::string* problem) {
    if (file_ == nullptr) {
        *problem = "could not be written" + Aftermath();
        return false;
    }
    errno = 0;
    if (toStdout_) {
        const bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
        const int error = errno;
        file_ = nullptr;
        if (!ok) *problem = "could not be written: " + ErrorText(error) + Aftermath();
        return ok;
    }
    bool ok = std::ferror(file_) == 0 && platform::SyncFile(file_);
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (ok && !closed) {
        ok = false;
        error = errno;
    }
    if (ok && !inPlace_) {
        errno = 0;
        ok = platform::MoveFileOver(temp_.c_str(), target_.c_str());
        if (ok) temp_.clear();
        error = errno;
    }
    if (!ok) {
        Abandon();
        *problem = "could not be written: " + ErrorText(error) + Aftermath();
    }
    return ok;
}

void OutputFile::Abandon() {
    if (toStdout_) {
        file_ = nullptr;
        return;
    }
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
}

std::string OutputFile::Aftermath() const {
    if (toStdout_) return " (part of it may have reached standard output)";
    if (inPlace_) return " (" + path_ + " was written in place)";
    if (existed_) return " (what stood at " + path_ + " is untouched)";
    return " (nothing was left at " + path_ + ")";
}

}  // namespace flent::platform
