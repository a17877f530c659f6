// SPDX-License-Identifier: Apache-2.0
// flent-sizes: asks the sizes-table library, loaded the way a host loads it,
// which sizes table each file carries, and prints what the four exports said.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "platform/dynlib.h"
#include "tools/common/byte_text.h"
#include "tools/flent-sizes/sizes_library.h"
#include "tools/flent-sizes/stream_check.h"

#ifndef FLENT_VERSION
#define FLENT_VERSION "unknown"
#endif
// Where an installed library lies as seen from the installed program, when it
// is not beside it (bin/ and lib/).
#ifndef FLENT_LIBRARY_DIR_FROM_TOOLS
#define FLENT_LIBRARY_DIR_FROM_TOOLS "."
#endif

namespace {

namespace fs = std::filesystem;
using flent::tools::SizesAnswer;

constexpr const char* PROGRAM = "flent-sizes";

enum ExitStatus : int {
    EXIT_OK = 0,
    EXIT_FILE = 1,
    EXIT_USAGE = 2,
    EXIT_LIBRARY = 3,
};

std::string DefaultLibraryName() {
#ifdef FLENT_SIZES_LIBRARY_NAME
    return FLENT_SIZES_LIBRARY_NAME;
#else
    return std::string(flent::platform::SharedLibraryPrefix()) + "flent_sizes" +
           flent::platform::SharedLibrarySuffix();
#endif
}

void PrintHelp() {
    const std::string lib = DefaultLibraryName();
    std::cout << "usage: " << PROGRAM << " [--library PATH] [--json] FILE...\n"
              << "       " << PROGRAM << " --help | --version\n"
              << R"(
Loads the sizes-table library as a host does, calls its four exports for each
FILE and prints one line per file:

  FILE: table N, text "TEXT" (B bytes); data M, "DATA" (C bytes)

  N     what GetSizesTableLength returned: -2 when the file holds no sizes
        table it can report, the length of the text for a table of kind 1,
        the table's kind for any other table
  TEXT  what GetSizesTable delivered right after it (B bytes)
  M     what GetSizesTableDataLength returned: 0 when there is no sizes-table
        data, else its stored length (more than C when the data holds a zero
        byte, since the delivered copy ends there)
  DATA  what GetSizesTableData delivered right after it (C bytes)

Texts are shown between double quotes: \" and \\ stand for a quote and a
backslash, \t \n \r for tab, line feed and carriage return, and \xHH for
every other byte outside printable ASCII.

options:
  --library PATH  load the library at PATH (a bare file name means one in
                  the current directory); by default the tool loads
                  )"
              << lib << R"( from its own directory, or from the
                  library directory of an installed tree
  --json          print one JSON object per file instead:
                  {"file":F,"table":N,"text":T,"data_length":M,"data":D}
                  in ASCII: a character outside ASCII appears as \uXXXX,
                  and a byte that is not part of valid UTF-8 as \u00HH
  -h, --help      print this help and exit
  -V, --version   print the version and exit
  --              everything after it is a FILE

A FILE must be a regular file that starts like an entry stream: the magic word
(its low half 0x54DC, 0x54DD or 0x54DE) and the six header words. A stream
without a sizes table is answered normally (table -2, data 0).

exit status: 0 when every file was processed; 1 when a file could not be read
or is not an entry stream (each one is named on standard error, the others are
still processed) or the output could not be written; 2 on bad usage; 3 when
the library cannot be loaded or lacks one of its exports.
)";
}

int UsageError(const std::string& message) {
    std::cerr << PROGRAM << ": " << message << "\n"
              << "Try '" << PROGRAM << " --help' for more information.\n";
    return EXIT_USAGE;
}

// Double-quoted, every byte a terminal could act on escaped.
std::string QuoteText(std::string_view bytes) {
    return "\"" + flent::common::EscapeBytes(bytes, flent::common::HexDigits::Lower) + "\"";
}

std::string TextLine(const std::string& file, const SizesAnswer& a) {
    return file + ": table " + std::to_string(a.table) + ", text " + QuoteText(a.text) + " (" +
           std::to_string(a.text.size()) + " bytes); data " + std::to_string(a.dataLength) + ", " +
           QuoteText(a.data) + " (" + std::to_string(a.data.size()) + " bytes)";
}

// Pure ASCII, so that no terminal acts on any byte of a text.
std::string JsonLine(const std::string& file, const SizesAnswer& a) {
    using flent::common::LosslessUtf8;
    nlohmann::ordered_json line;
    line["file"] = LosslessUtf8(file);
    line["table"] = a.table;
    line["text"] = LosslessUtf8(a.text);
    line["data_length"] = a.dataLength;
    line["data"] = LosslessUtf8(a.data);
    return line.dump(-1, ' ', true);
}

// False, after a message, when standard output has failed (a full disk, a
// closed pipe): what was printed did not all arrive.
bool OutputWritten() {
    if (std::cout.flush()) return true;
    const int err = errno;
    std::cerr << PROGRAM << ": cannot write to standard output"
              << (err != 0 ? std::string(": ") + std::strerror(err) : std::string()) << "\n";
    return false;
}

// The library named on the command line, or the default one next to the
// program.
bool LibraryPath(const std::string& option, bool given, std::string* path) {
    if (given) {
        fs::path p(option);
        // Loaders search system places for a bare name; the user means a file.
        if (!p.has_parent_path()) p = fs::path(".") / p;
        *path = p.string();
        return true;
    }
    char dir[4096];
    if (!flent::platform::ExecutableDirectory(dir, sizeof dir)) return false;
    *path = (fs::path(dir) / DefaultLibraryName()).string();
    const fs::path installed = fs::path(dir) / FLENT_LIBRARY_DIR_FROM_TOOLS / DefaultLibraryName();
    std::error_code ec;
    if (!fs::exists(*path, ec) && fs::exists(installed, ec))
        *path = installed.lexically_normal().string();
    return true;
}

int Run(int argc, char** argv) {
    bool json = false, help = false, version = false;
    std::string libraryOption;
    std::vector<std::string> files;
    // The help and the messages are the tool's own; CLI11 only takes the
    // words apart. Anything it does not know is kept and named below.
    CLI::App app{"flent-sizes"};
    app.set_help_flag();
    app.allow_extras();
    app.allow_windows_style_options(false);
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);
    app.add_flag("--json", json);
    CLI::Option* libraryFlag = app.add_option("--library", libraryOption)
                                   ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("FILE", files);
    // CLI11 would take the next word as the value of an empty --library=.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (std::string_view(argv[i]) == "--library=")
            return UsageError("option --library needs a PATH");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError&) {
        // Only an option without its value is refused by CLI11 itself.
        if (help) {
            PrintHelp();
            return OutputWritten() ? EXIT_OK : EXIT_FILE;
        }
        return UsageError("option --library needs a PATH");
    }
    if (help) {
        PrintHelp();
        return OutputWritten() ? EXIT_OK : EXIT_FILE;
    }
    if (version) {
        std::cout << PROGRAM << " " << FLENT_VERSION << "\n";
        return OutputWritten() ? EXIT_OK : EXIT_FILE;
    }
    // Extras: an unknown option, or a FILE that only looks like one after --.
    bool optionsEnd = false;
    for (const std::string& arg : app.remaining()) {
        if (!optionsEnd && arg == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    const bool libraryGiven = libraryFlag->count() != 0;
    if (libraryGiven && libraryOption.empty()) return UsageError("option --library needs a PATH");
    if (files.empty()) return UsageError("no FILE given");

    std::string libraryPath;
    if (!LibraryPath(libraryOption, libraryGiven, &libraryPath)) {
        std::cerr << PROGRAM
                  << ": cannot find the program's own directory; name the library with "
                     "--library PATH\n";
        return EXIT_LIBRARY;
    }
    flent::tools::SizesLibrary library;
    std::string error;
    if (!library.Load(libraryPath, &error)) {
        // One problem per line, each with the program's name in front.
        size_t start = 0;
        while (start <= error.size()) {
            size_t end = error.find('\n', start);
            if (end == std::string::npos) end = error.size();
            std::cerr << PROGRAM << ": " << error.substr(start, end - start) << "\n";
            start = end + 1;
        }
        return EXIT_LIBRARY;
    }

    int status = EXIT_OK;
    for (const std::string& file : files) {
        std::string reason;
        if (!flent::tools::CheckStreamFile(file, &reason)) {
            if (!OutputWritten()) return EXIT_FILE;
            std::cerr << PROGRAM << ": " << file << ": " << reason << "\n";
            status = EXIT_FILE;
            continue;
        }
        const SizesAnswer answer = library.Ask(file.c_str());
        std::cout << (json ? JsonLine(file, answer) : TextLine(file, answer)) << "\n";
        if (!std::cout) break;
    }
    if (!OutputWritten()) return EXIT_FILE;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
