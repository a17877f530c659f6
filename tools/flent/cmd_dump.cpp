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
    // Payloads it will not show are passed over, not kept: those outside the
    // entry at `path` and below the last level shown. That entry is at level
    // 1 + its steps (a member's step counts two).
    Shown shown;
    shown.path = &path;
    if (options.depth != 0) {
        shown.levels = options.depth;
        for (const EntryStep& step : path)
            shown.levels += step.member ? 2 : 1;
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
