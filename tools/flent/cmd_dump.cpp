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
    // Payloads below the levels shown are passed over, not kept: the entry
    // at `path` is at level 1 + its steps (a member's step counts two).
    uint32_t shown = 0;
    if (options.depth != 0) {
        shown = 1 + options.depth - 1;
        for (const EntryStep& step : path)
            shown += step.member ? 2 : 1;
    }
    const StreamRead read = ReadStreamFile(file, mode, {}, Keep::Tree, shown);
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
