// SPDX-License-Identifier: Apache-2.0
// flent json: the header and the whole tree as JSON. A damaged file is still
// written out as far as it was read. A file named with -o is replaced only
// by a complete document (see platform/output_file.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/output_file.h"
#include "tools/flent/commands.h"
#include "tools/flent/report.h"
#include "tools/flent/text_sink.h"
#include "tools/flent/tree_json.h"

namespace flent::tool {

namespace {

// The whole document, or with a path the object of the entry there.
void Write(const StreamRead& read, const FLENT& top, bool whole, TextSink& sink) {
    if (whole) {
        WriteStreamJson(read.header, *read.root, sink);
    } else {
        WriteEntryJson(top, sink);
    }
}

}  // namespace

int RunJson(const std::string& file, const std::string& out, const std::optional<EntryPath>& path,
            ReadMode mode) {
    // With a path, only the payloads of the entry written are kept.
    Shown shown;
    shown.path = path ? &*path : nullptr;
    const StreamRead read = ReadStreamFile(file, mode, {}, Keep::Tree, shown);
    if (!read.readable) {
        ComplainUnreadable(file, read);
        return EXIT_FILE;
    }
    const FLENT* top = FindOrComplain(file, read, path.value_or(EntryPath{}));
    if (top == nullptr) return EXIT_FILE;
    if (out.empty() || out == "-") {
        TextSink sink(stdout);
        Write(read, *top, !path, sink);
        // A failed standard output is reported as the command ends.
        if (!sink.Flush()) NoteOutputFailure(sink.error());
    } else {
        platform::OutputFile output(out);
        std::string problem;
        if (!output.Open(&problem)) {
            Complain(out, problem);
            return EXIT_FILE;
        }
        bool ok;
        int error;
        {
            TextSink sink(output.file());
            Write(read, *top, !path, sink);
            ok = sink.Flush();
            error = sink.error();
        }
        if (!ok) {
            output.Abandon();
            Complain(out, std::string("could not be written: ") +
                              std::strerror(error != 0 ? error : EIO) + output.Aftermath());
            return EXIT_FILE;
        }
        if (!output.Commit(&problem)) {
            Complain(out, problem);
            return EXIT_FILE;
        }
    }
    NoteDamage(file, read);
    return ReadStatus(read);
}

}  // namespace flent::tool
