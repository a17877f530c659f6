// SPDX-License-Identifier: Apache-2.0
// flent convert and flent build: a stream written by the engine's writer,
// from a file read completely or from a JSON document.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_output.h"
#include "platform/platform.h"
#include "tools/flent/commands.h"
#include "tools/flent/diagnostic_form.h"
#include "tools/flent/input_file.h"
#include "tools/flent/json_input.h"
#include "tools/flent/json_tree.h"
#include "tools/flent/report.h"
#include "tools/flent/stream_write.h"

namespace flent::tool {
namespace {

// Writes and reports; EXIT_OK or EXIT_FILE.
int Write(const std::string& out, StreamHeader header, FLENT_BLK& root,
          const WriteChoices& choices) {
    if (choices.variant) header.variant = *choices.variant;
    if (choices.key) header.words[2] = *choices.key;
    const WriteResult w = WriteStreamFile(out, header, root);
    for (const Diagnostic& d : w.diagnostics)
        Complain(out, DiagnosticLine("writer", d));
    if (!w.ok) {
        Complain(out, w.problem);
        return EXIT_FILE;
    }
    return EXIT_OK;
}

}  // namespace

int RunConvert(const std::string& in, const std::string& out, const WriteChoices& choices) {
    const StreamRead read = ReadStreamFile(in, ReadMode::Complete);
    if (!read.readable) {
        ComplainUnreadable(in, read);
        return EXIT_FILE;
    }
    const int status = Write(out, read.header, *read.root, choices);
    if (status != EXIT_OK) return status;
    if (read.HasErrors()) {
        NoteDamage(in, read);
        Complain(out, "holds what was read before the errors");
        return EXIT_FILE;
    }
    return EXIT_OK;
}

int RunBuild(const std::string& jsonFile, const std::string& out, const WriteChoices& choices) {
    // One open of the document, a regular file or a pipe; a directory or a
    // device is refused before a byte is read.
    std::string problem;
    FILE* file = OpenDocumentFile(jsonFile, &problem);
    if (file == nullptr) {
        Complain(jsonFile, "cannot be read: " + problem);
        return EXIT_FILE;
    }
    // Only a regular file knows how much it holds: it can be read again.
    uint64_t remaining = 0;
    JsonInput input(file, platform::FileRemaining(file, &remaining));
    BuiltStream built;
    JsonProblem p;
    const bool ok = StreamFromJson(input, &built, &p);
    if (input.readFailed()) {
        Complain(jsonFile, "cannot be read: read error");
        return EXIT_FILE;
    }
    if (!ok) {
        Complain(jsonFile, "line " + std::to_string(p.line) + ", column " +
                               std::to_string(p.column) + " (" + PathText(p.path) +
                               "): " + p.message);
        return p.outOfMemory ? EXIT_FILE : EXIT_USAGE;
    }
    return Write(out, built.header, *built.root, choices);
}

}  // namespace flent::tool
