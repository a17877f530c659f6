// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/stream_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "entries/stream_writer.h"
#include "stream/flent_io.h"

namespace flent::tool {

uint64_t StreamSize(FLENT_BLK& root, uint16_t variant) {
    return 28 + WrittenSize(root, variant);
}

WriteResult WriteStreamFile(const std::string& path, const StreamHeader& header, FLENT_BLK& root) {
    WriteResult w;
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        w.problem = std::strerror(errno != 0 ? errno : EIO);
        return w;
    }
    FLENT_IO io;
    io.Init(file, header.Key(), header.variant);
    const bool written = WriteStream(io, header.words, root);
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
        w.diagnostics.push_back({e->severity, e->code, e->arg1, e->arg2});
    const bool errors = io.maxSeverity >= 16;
    io.Done();
    const bool flushed = std::fflush(file) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    w.ok = written && flushed && closed && !errors;
    if (!written || !flushed || !closed) {
        w.problem = std::string("could not be written: ") +
                    std::strerror(flushError != 0 ? flushError : EIO);
        std::remove(path.c_str());
    } else if (errors) {
        w.problem = "the writer reported errors";
    }
    return w;
}

}  // namespace flent::tool
