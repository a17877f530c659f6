// SPDX-License-Identifier: Apache-2.0
// flent convert and flent build: a stream written by the engine's writer,
// from a file read completely or from a JSON document.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "tools/flent/commands.h"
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
    for (const Diagnostic& d : w.diagnostics) {
        Complain(out, "writer: " + std::to_string(d.severity) + " " + std::to_string(d.code) + " " +
                          std::to_string(d.arg1) + " " + std::to_string(d.arg2) + ": " +
                          DiagnosticMessage(d));
    }
    if (!w.ok) {
        Complain(out, w.problem);
        return EXIT_FILE;
    }
    return EXIT_OK;
}

// Opens the document for reading, or says why it cannot be.
bool OpenDocument(const std::string& path, std::ifstream& input, std::string* problem) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        *problem = "is a directory";
        return false;
    }
    errno = 0;
    input.open(path, std::ios::binary);
    if (!input.is_open()) {
        *problem = OpenProblem(path, errno);
        return false;
    }
    return true;
}

// The whole document, to place a refused value in it.
bool ReadText(const std::string& path, std::string* text, std::string* problem) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        *problem = "is a directory";
        return false;
    }
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *problem = OpenProblem(path, errno);
        return false;
    }
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    if (!ok) *problem = "read error";
    return ok;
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
    std::string problem;
    std::ifstream input;
    if (!OpenDocument(jsonFile, input, &problem)) {
        Complain(jsonFile, "cannot be read: " + problem);
        return EXIT_FILE;
    }
    const auto reload = [&] {
        std::string text, ignored;
        ReadText(jsonFile, &text, &ignored);
        return text;
    };
    BuiltStream built;
    JsonProblem p;
    const bool ok = StreamFromJson(input, reload, &built, &p);
    if (input.bad()) {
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
