// SPDX-License-Identifier: Apache-2.0
// flent json: the header and the whole tree as JSON. A damaged file is still
// written out as far as it was read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/flent/commands.h"
#include "tools/flent/report.h"
#include "tools/flent/text_sink.h"
#include "tools/flent/tree_json.h"

namespace flent::tool {

int RunJson(const std::string& file, const std::string& out, ReadMode mode) {
    const StreamRead read = ReadStreamFile(file, mode);
    if (!read.readable) {
        ComplainUnreadable(file, read);
        return EXIT_FILE;
    }
    FILE* f = stdout;
    if (!out.empty()) {
        errno = 0;
        f = std::fopen(out.c_str(), "wb");
        if (f == nullptr) {
            Complain(out,
                     std::string("cannot be written: ") + std::strerror(errno != 0 ? errno : EIO));
            return EXIT_FILE;
        }
    }
    bool ok;
    {
        TextSink sink(f);
        WriteStreamJson(read.header, *read.root, sink);
        ok = sink.Flush();
    }
    ok = std::fflush(f) == 0 && ok;
    if (f != stdout) {
        ok = std::fclose(f) == 0 && ok;
        if (!ok) std::remove(out.c_str());
    }
    if (!ok) {
        Complain(out.empty() ? "standard output" : out, "could not be written");
        return EXIT_FILE;
    }
    NoteDamage(file, read);
    return ReadStatus(read);
}

}  // namespace flent::tool
