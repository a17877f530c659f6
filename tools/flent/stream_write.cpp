// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/stream_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "entries/stream_writer.h"
#include "platform/output_file.h"
#include "stream/flent_io.h"

namespace flent::tool {

uint64_t StreamSize(FLENT_BLK& root, uint16_t variant) {
    return 28 + WrittenSize(root, variant);
}

WriteResult WriteStreamFile(const std::string& path, const StreamHeader& header, FLENT_BLK& root) {
    WriteResult w;
    platform::OutputFile out(path);
    if (!out.Open(&w.problem)) return w;
    FLENT_IO io;
    io.Init(out.file(), header.Key(), header.variant);
    errno = 0;
    const bool written = WriteStream(io, header.words, root);
    const int writeError = errno;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
        w.diagnostics.push_back(FromRecord(*e));
    const bool errors = io.maxSeverity >= 16;
    io.Done();
    if (!written || errors) {
        // Nothing of a refused write reaches the path.
        out.Abandon();
        // The system's reason where a write failed, else the writer's own
        // refusal (its diagnostics are listed).
        w.problem = std::string("could not be written: ") +
                    (writeError != 0 ? std::strerror(writeError) : "the writer reported errors") +
                    out.Aftermath();
        return w;
    }
    w.ok = out.Commit(&w.problem);
    return w;
}

}  // namespace flent::tool
