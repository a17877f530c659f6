// SPDX-License-Identifier: Apache-2.0
// flent: inspect, check, convert and build entry-stream files, with the
// engine itself (in-process; flent-sizes is the tool that loads the shared
// library as a host does).
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_output.h"
#include "tools/flent/commands.h"
#include "tools/flent/report.h"

#ifndef FLENT_VERSION
// Applies only when the build defines no FLENT_VERSION, so that --version still has something to
// print.
#define FLENT_VERSION "unknown"
#endif

namespace {

using namespace flent::tool;

// Ends the help of the app and of each subcommand but diff, whose statuses 1 and 2 mean something
// else.
const char* const EXIT_TEXT = R"(
exit status: 0 done and no file held errors (warnings alone give 0); 1 a file
could not be read or written, or its read had errors (severity 16); 2 bad
usage or bad JSON.
)";

const char* const FINDINGS_TEXT = R"(
Beside the library's diagnostics, check and info give findings of their own,
numbered from 1001 (the library's codes stay below 1000): notes that leave
the exit status alone, errors with --strict.
  1001 FINDING_ROOT_NOT_CLOSED   the stream ends before the root's end marker
                                 (arg1: blocks left open, the root counted)
  1002 FINDING_BYTES_AFTER_ROOT  bytes follow the root's end marker (arg1: how many)
  1003 FINDING_MAGIC_NO_VARIANT  the magic word is not 0x12EF54DC, ...DD or ...DE
                                 (arg1, arg2: its upper and lower halves)
  1004 FINDING_HEADER_CUT        the stream is shorter than its header and the
                                 root's opening word (arg1: bytes, arg2: needed)
Severities: 16 error, 8 skipped (content passed over), 4 warning, 1 note.
A summary line (files, sound, with warnings, with errors, unreadable) goes to
standard error when more than one file is named, or with -r or --files-from.
)";

// A 32-bit key: decimal digits, or 0x (0X) and hex digits; nothing else, not
// even a sign or a space. Leading zeros are decimal ones, never octal.
std::string ParseKey(const std::string& text, uint32_t* key) {
    // Built up front so that each refusal returns the same message, quoting the text as typed. An
    // empty return means success, and *key is written only then.
    const std::string bad =
        "key must be a whole number from 0 to 4294967295 (decimal, or hex with 0x): \"" + text +
        "\"";
    // More than two characters are required, so a bare "0x" counts as decimal and is refused at
    // its 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hex ? 2 : 0;
    // Only empty text stops here, since a hex key has at least one character after its prefix.
    if (text.size() == first) return bad;
    uint64_t v = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return bad;
        }
        v = v * (hex ? 16 : 10) + digit;
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next step and the 64-bit
        // product cannot wrap, however long the text. For 4294967296, v is 429496729 after nine
        // digits, and the tenth makes it one above the limit.
        if (v > 0xFFFFFFFFull) return bad;
    }
    *key = static_cast<uint32_t>(v);
    return {};
}

// The --variant and --key options that build and convert share. One object is bound to both
// commands: Add registers the options before the parse, and Choices turns what was typed into
// WriteChoices after it.
struct WriteOptions {
    // -1 stands for "not given"; the range check on the option keeps a user from typing it.
    int variant = -1;
    std::string key;

    void Add(CLI::App* cmd) {
        cmd->add_option("--variant", variant, "layout variant of the output: 0, 1 or 2")
            ->check(CLI::Range(0, 2));
        // Bound as text, so the syntax of a key is decided by ParseKey alone and not by the option
        // library's number conversion.
        cmd->add_option("--key", key, "array key of the output (header word 3), e.g. 0x5A5A5A5A");
    }
    // `cmd` is the subcommand parsed: a --key given there, even an empty
    // one, must be a key.
    WriteChoices Choices(const CLI::App* cmd) const {
        // Fields the user did not set keep the defaults of WriteChoices.
        WriteChoices c;
        if (variant >= 0) c.variant = static_cast<uint16_t>(variant);
        uint32_t k = 0;
        // Counts occurrences instead of testing for empty text, which could not tell an absent
        // --key from an empty one. The lookup throws for an option that is not registered, so cmd
        // must have been through Add.
        if (cmd->count("--key") != 0) {
            const std::string problem = ParseKey(key, &k);
            // ValidationError is a CLI::ParseError, so Choices has to be called inside Main's try
            // block to be reported as bad usage.
            if (!problem.empty()) throw CLI::ValidationError("--key", problem);
            c.key = k;
        }
        return c;
    }
};

const char* const PATH_HELP =
    "entry path: tags from the root (/989/971; / is the root, /6[2] the third member of the "
    "list with tag 6)";

// Registers every subcommand with its options bound by reference to the locals below, parses once,
// then hands the filled locals to the one Run function that matches. Usage errors, whether found
// by the parser or by the later checks, end in the same catch; other exceptions pass on to main.
int Main(int argc, char** argv) {
    CLI::App app{"flent: inspect, check, convert and build entry-stream files."};
    app.name("flent");
    app.set_version_flag("--version", FLENT_VERSION);
    // Exactly one subcommand per run, which is what lets the commands share the locals below.
    app.require_subcommand(1);
    // An absolute POSIX path is a file, not a Windows-style /option; the
    // subcommands take this from the app.
    app.allow_windows_style_options(false);
    app.footer(std::string(R"(
examples:
  flent info examples/kind7.flent
  flent check examples/*.flent
  flent convert examples/kind1.flent -o kind1-v2.flent --variant 2
  flent json examples/kind1.flent -o kind1.json && flent build kind1.json -o kind1.flent

Run `flent SUBCOMMAND --help` for each subcommand.)") +
               EXIT_TEXT);

    // Shared targets: a variable here may be bound to options of several subcommands, and its
    // meaning depends on the one parsed. For diff, file and out are both inputs, A and B.
    bool json = false, asLibrary = false, strict = false;
    std::string file, out;
    std::vector<std::string> files;
    flent::tool::CheckOptions checks;
    flent::tool::DumpOptions dump;
    std::string pathText;
    DiffOptions diffOptions;
    WriteOptions write;
    // Added to the commands that offer both read modes. build and convert do not get it, so
    // asLibrary stays false for them.
    const auto libraryFlag = [&](CLI::App* cmd) {
        cmd->add_flag("--as-library", asLibrary,
                      "read as the sizes-table exports do: the root's strings and blobs with "
                      "tags 12, 37 and 316 passed over, the first blob with tag 580 deferred");
    };

    // A subcommand copies the app's settings when it is created, so the settings above must come
    // before the first add_subcommand.
    CLI::App* info = app.add_subcommand(
        "info",
        "the header, entries per kind, depth, largest array and string, diagnostics, "
        "stream size in each variant and the sizes table the exports report");
    info->add_option("FILE", file, "entry-stream file (- for standard input)")->required();
    info->add_flag("--json", json, "one JSON object instead of text");
    libraryFlag(info);
    // Bound to its own local and passed to RunInfo, while check's flag of the same name goes
    // straight into checks.
    info->add_flag("--strict", strict, "the tool's own findings (see check) are errors");
    info->footer(std::string("\nexample: flent info --json examples/kind7.flent\n") + EXIT_TEXT);

    CLI::App* dumpCmd =
        app.add_subcommand("dump", "the tree, one line per entry, indented by level");
    dumpCmd->add_option("FILE", file, "entry-stream file (- for standard input)")->required();
    dumpCmd->add_option("--depth", dump.depth, "show this many levels (root = 1; 0 = all)");
    dumpCmd->add_option("--elements", dump.elements, "array elements shown per entry (default 8)");
    dumpCmd->add_option("--path", pathText, PATH_HELP);
    libraryFlag(dumpCmd);
    dumpCmd->footer(std::string("\nexample: flent dump --depth 2 examples/kind7.flent\n") +
                    EXIT_TEXT);

    CLI::App* check = app.add_subcommand(
        "check",
        "every diagnostic of the read: FILE: WORD severity code arg1 arg2 at byte N in PATH: "
        "message");
    // Not marked required, because --files-from can supply the paths instead; that one of the two
    // is present is tested after the parse.
    check->add_option("FILE", files,
                      "entry-stream files (- for standard input), directories with -r");
    check->add_flag("--json", json, "one JSON document for all files instead of text");
    libraryFlag(check);
    check->add_flag("--strict", checks.strict, "the tool's own findings are errors");
    check->add_flag("-r,--recursive", checks.recursive,
                    "check the files under each directory named");
    check->add_option("--files-from", checks.filesFrom,
                      "also check the paths in this file, one per line (- for standard input)");
    check->add_option("-j,--jobs", checks.jobs, "files read at once (default 1)")
        ->check(CLI::Range(1, 256));
    check->add_flag("--errors-only", checks.errorsOnly,
                    "show only errors, and only files with errors or that cannot be read");
    check->footer(std::string(FINDINGS_TEXT) +
                  "\nexample: flent check -r -j 4 --errors-only data/\n" + EXIT_TEXT);

    CLI::App* jsonCmd = app.add_subcommand("json", "the header and the whole tree as JSON");
    jsonCmd->add_option("FILE", file, "entry-stream file (- for standard input)")->required();
    jsonCmd->add_option("-o,--output", out, "write to OUT instead of standard output (- too)");
    // The std::string is needed for the concatenation, as two character pointers cannot be added.
    jsonCmd->add_option("--path", pathText, PATH_HELP + std::string(": that entry's object only"));
    libraryFlag(jsonCmd);
    jsonCmd->footer(std::string("\nexample: flent json examples/kind1.flent -o kind1.json\n") +
                    EXIT_TEXT);

    CLI::App* get = app.add_subcommand(
        "get",
        "one entry's value: a string's or blob's bytes as stored, or an array's elements "
        "one per line");
    get->add_option("FILE", file, "entry-stream file")->required();
    get->add_option("PATH", pathText, PATH_HELP)->required();
    get->add_flag("--json", json, "the value as JSON");
    libraryFlag(get);
    get->footer(std::string("\nexample: flent get examples/kind1.flent /989/971\n") + EXIT_TEXT);

    CLI::App* diff = app.add_subcommand(
        "diff", "compare two files entry by entry: each difference with the path of its entry");
    diff->add_option("A", file, "entry-stream file")->required();
    diff->add_option("B", out, "entry-stream file")->required();
    diff->add_flag("--json", diffOptions.json, "one JSON document instead of text");
    diff->add_flag("--brief", diffOptions.brief, "only say whether the files differ");
    // The tolerance scales with B's value only, so the order of the files can matter. With --rtol
    // 0.1, A = 90 and B = 100 are equal (10 <= 10), but A = 100 and B = 90 differ (10 > 9).
    diff->add_option("--rtol", diffOptions.rtol,
                     "floats and doubles within this relative tolerance are equal")
        ->check(CLI::NonNegativeNumber);
    diff->add_option("--atol", diffOptions.atol,
                     "floats and doubles within this absolute tolerance are equal")
        ->check(CLI::NonNegativeNumber);
    diff->add_flag("--ignore-variant", diffOptions.ignoreVariant, "do not compare layout variants");
    diff->add_flag("--ignore-key", diffOptions.ignoreKey,
                   "do not compare the array key (header word 3)");
    libraryFlag(diff);
    diff->footer(std::string(R"(
Elements compare exactly (floats and doubles by bit pattern: 0 and -0 differ,
a NaN equals a NaN of the same bits); with --rtol/--atol two finite values are
equal when |a - b| <= atol + rtol * |b|.

example: flent diff --rtol 1e-6 old.flent new.flent

exit status: 0 the files hold the same; 1 they differ; 2 bad usage, or a file
could not be read or its read had errors.
)"));

    CLI::App* build =
        app.add_subcommand("build", "write a stream from a JSON document (as `flent json` gives)");
    build->add_option("JSON", file, "JSON document (- for standard input)")->required();
    build->add_option("-o,--output", out, "the stream file to write (- for standard output)")
        ->required();
    write.Add(build);
    build->footer(std::string("\nexample: flent build kind1.json -o kind1.flent --variant 1\n") +
                  EXIT_TEXT);

    CLI::App* convert = app.add_subcommand(
        "convert",
        "read a file completely and write it in another variant and/or with another key");
    convert->add_option("IN", file, "entry-stream file (- for standard input)")->required();
    convert->add_option("-o,--output", out, "the stream file to write (- for standard output)")
        ->required();
    write.Add(convert);
    convert->footer(std::string("\nexample: flent convert examples/kind1.flent -o v1.flent "
                                "--variant 1 --key 0x1234\n") +
                    EXIT_TEXT);

    // Covers the checks after the parse too, so a bad path or key is reported the same way as an
    // unknown option.
    try {
        app.parse(argc, argv);
        const ReadMode mode = asLibrary ? ReadMode::Library : ReadMode::Complete;
        if (info->parsed()) return RunInfo(file, json, mode, strict);
        // Stays empty unless a path was given, which RunJson needs to tell the whole document from
        // --path /, the root entry's object alone.
        std::optional<EntryPath> path;
        // Only commands that registered --path may be asked for its count, as the lookup throws
        // otherwise. get needs no count because its PATH is required.
        if (dumpCmd->count("--path") + jsonCmd->count("--path") != 0 || get->parsed()) {
            std::string problem;
            // The optional must hold a value before ParseEntryPath writes through the pointer to
            // it.
            path.emplace();
            if (!ParseEntryPath(pathText, &*path, &problem))
                throw CLI::ValidationError(get->parsed() ? "PATH" : "--path", problem);
        }
        if (dumpCmd->parsed()) return RunDump(file, dump, path.value_or(EntryPath{}), mode);
        if (check->parsed()) {
            if (files.empty() && checks.filesFrom.empty())
                throw CLI::RequiredError("FILE or --files-from");
            // mode and json come from the shared locals and are copied in here; the other check
            // options were bound to checks directly.
            checks.mode = mode;
            checks.json = json;
            return RunCheck(files, checks);
        }
        if (jsonCmd->parsed()) return RunJson(file, out, path, mode);
        if (get->parsed()) return RunGet(file, *path, json, mode);
        if (diff->parsed()) {
            // Giving either option turns tolerance on, even with the value 0. By the rule in the
            // help text, --atol 0 then makes 0 and -0 equal, which the exact comparison keeps
            // apart.
            diffOptions.tolerance = diff->count("--rtol") + diff->count("--atol") != 0;
            return RunDiff(file, out, diffOptions, mode);
        }
        // Choices runs before RunBuild is entered, so a bad key is refused before any file is
        // opened.
        if (build->parsed()) return RunBuild(file, out, write.Choices(build));
        if (convert->parsed()) return RunConvert(file, out, write.Choices(convert));
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive as exceptions, and exit returns 0 for them after
        // printing. The library's various error codes all become EXIT_USAGE.
        return app.exit(e) == 0 ? EXIT_OK : EXIT_USAGE;
    }
    return EXIT_USAGE;
}

}  // namespace

// Maps whatever escapes Main to a message on standard error and EXIT_FILE, so no exception leaves
// the program.
int main(int argc, char** argv) {
    // A closed pipe or a full device is then a failed write like any other,
    // reported by FinishOutput or by the writer.
    flent::platform::ReportWriteFailuresAsErrors();
    try {
        // Runs after Main has returned, and its result is the exit status; an exception from Main
        // skips it.
        return FinishOutput(Main(argc, argv));
    } catch (const std::bad_alloc&) {
        // This handler must precede the std::exception one, which would otherwise catch bad_alloc
        // as well. The text is fixed, so nothing has to be built while memory is short.
        std::fputs("flent: not enough memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flent: %s\n", e.what());
    }
    return EXIT_FILE;
}
