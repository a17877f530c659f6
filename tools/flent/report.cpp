// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace flent::tool {
namespace {

// Writes the tool's messages to standard error and its results to standard output, where the first
// failure is latched here. Out and FlushOut report a failure through NoteOutputFailure and from
// then on return false without touching the stream. FinishOutput belongs after the last Out, since
// it flushes and turns a latched failure into the exit status.
bool outFailed = false;
// Set only together with outFailed, and never to 0.
int outError = 0;

}  // namespace

void Complain(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "flent: %s: %s\n", file.c_str(), what.c_str());
}

void ComplainUnreadable(const std::string& file, const StreamRead& read) {
    Complain(file, "cannot be read: " + read.problem);
}

void NoteDamage(const std::string& file, const StreamRead& read) {
    if (!read.HasErrors()) return;
    const size_t n = read.ErrorCount();
    Complain(file, "the read had " + std::to_string(n) + (n == 1 ? " error" : " errors") +
                       " (flent check lists them)");
}

const FLENT* FindOrComplain(const std::string& file, const StreamRead& read,
                            const EntryPath& path) {
    std::string problem;
    const FLENT* e = FindEntry(*read.root, path, &problem);
    if (e == nullptr) Complain(file, "no entry at " + EntryPathText(path) + ": " + problem);
    return e;
}

int ReadStatus(const StreamRead& read) {
    return read.HasErrors() ? EXIT_FILE : EXIT_OK;
}

bool Out(std::string_view text) {
    if (outFailed) return false;
    // Cleared so that a stale value cannot pass for the cause; if it stays 0, NoteOutputFailure
    // records EIO.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) NoteOutputFailure(errno);
    return !outFailed;
}

void NoteOutputFailure(int error) {
    // The first cause is kept, so a later error cannot replace EPIPE and break FinishOutput's
    // silence.
    if (outFailed) return;
    outFailed = true;
    outError = error != 0 ? error : EIO;
}

bool FlushOut() {
    if (outFailed) return false;
    errno = 0;
    // The stream's error flag is sticky, so ferror also catches an earlier failed write that
    // bypassed Out, even when this flush succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) NoteOutputFailure(errno);
    return !outFailed;
}

int FinishOutput(int status) {
    // A lost write overrides any status: EXIT_USAGE (2) comes back as EXIT_FILE (1).
    if (FlushOut()) return status;
    if (outError != EPIPE)
        std::fprintf(stderr, "flent: standard output: could not be written: %s\n",
                     std::strerror(outError));
    return EXIT_FILE;
}

}  // namespace flent::tool
