// SPDX-License-Identifier: Apache-2.0
// flent dump: the tree, one line per entry.
#include <cstdio>
#include <string>

#include "tools/flent/commands.h"
#include "tools/flent/report.h"
#include "tools/flent/text_sink.h"

namespace flent::tool {

int RunDump(const std::string& file, const DumpOptions& options, const EntryPath& path,
            ReadMode mode) {
    const StreamRead read = ReadStreamFile(file, mode);
    if (!read.readable) {
        ComplainUnreadable(file, read);
        return EXIT_FILE;
    }
    const FLENT* top = FindOrComplain(file, read, path);
    if (top == nullptr) return EXIT_FILE;
    std::string out;
    DumpTree(*top, options, out);
    Out(out);
    NoteDamage(file, read);
    return ReadStatus(read);
}

}  // namespace flent::tool
