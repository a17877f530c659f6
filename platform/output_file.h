// SPDX-License-Identifier: Apache-2.0
// An output path written so that a failed write never costs what stood there.
// A regular file (or no file yet) is written as a new file beside it, which
// is synced and moved over the path only when every byte is in it; a failed
// write removes the new file and leaves the path as it was. A symbolic link
// to a regular file has the file it names replaced, and stays a link. What is
// neither (a device, a FIFO, a link to one), and whatever stands under /dev
// or /proc (/dev/stdout names a stream already open), is written in place
// (opened as "wb") and is never removed or replaced. The path `-` is
// standard output, written in place (in binary mode) and left open.
#pragma once

#include <cstdio>
#include <string>

namespace flent::platform {

class OutputFile {
  public:
    // A FIFO as the path is written to once it has a reader; with
    // `waitForReader` false one that has none is refused at once instead.
    explicit OutputFile(std::string path, bool waitForReader = true)
        : path_(std::move(path)), waitForReader_(waitForReader) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Abandon(); }

    // Makes the file to write; false with `problem` set when it cannot be.
    bool Open(std::string* problem);
    FILE* file() const { return file_; }

    // Flushes, syncs and closes the file and moves it over the path. False
    // with `problem` set (and nothing at the path changed, unless it is
    // written in place) when any of it fails.
    bool Commit(std::string* problem);

    // Gives the write up: the new file is removed, the path left as it was.
    void Abandon();

    // What a failed write leaves: " (what stood at PATH is untouched)",
    // " (nothing was left at PATH)" or, in place, " (PATH was written in
    // place)".
    std::string Aftermath() const;

  private:
    std::string path_;
    std::string target_;  // the file to replace: the path, or the file a link names
    std::string temp_;    // the new file, empty when writing in place
    bool existed_ = false;
    bool inPlace_ = false;
    bool waitForReader_;
    bool toStdout_ = false;  // the path is `-`: standard output
    FILE* file_ = nullptr;
};

}  // namespace flent::platform
