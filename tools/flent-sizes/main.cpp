// flent-sizes: asks the sizes-table library, loaded the way a host loads it,
// which sizes table each file carries, and prints what the four exports said.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dynlib.h"
#include "tools/flent-sizes/sizes_library.h"
#include "tools/flent-sizes/text_escape.h"

#ifndef FLENT_VERSION
#define FLENT_VERSION "unknown"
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
              << lib << R"( from its own directory
  --json          print one JSON object per file instead:
                  {"file":F,"table":N,"text":T,"data_length":M,"data":D}
                  where valid UTF-8 stays as it is and every other byte of
                  a text appears as \u00HH
  -h, --help      print this help and exit
  -V, --version   print the version and exit
  --              everything after it is a FILE

exit status: 0 when every file was processed; 1 when a file could not be read
(each one is named on standard error, the others are still processed); 2 on
bad usage; 3 when the library cannot be loaded or lacks one of its exports.
)";
}

int UsageError(const std::string& message) {
    std::cerr << PROGRAM << ": " << message << "\n"
              << "Try '" << PROGRAM << " --help' for more information.\n";
    return EXIT_USAGE;
}

// The library answers -2 and 0 for a file it cannot open, so the tool finds
// out itself whether the file can be read and why not.
bool FileReadable(const std::string& file, std::string* reason) {
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(file), ec);
    if (st.type() == fs::file_type::not_found) {
        *reason = "no such file";
        return false;
    }
    if (ec) {
        *reason = "cannot be examined: " + ec.message();
        return false;
    }
    if (st.type() == fs::file_type::directory) {
        *reason = "is a directory";
        return false;
    }
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
        *reason = "cannot be opened for reading";
        return false;
    }
    std::fclose(f);
    return true;
}

std::string TextLine(const std::string& file, const SizesAnswer& a) {
    using flent::tools::QuoteText;
    return file + ": table " + std::to_string(a.table) + ", text " + QuoteText(a.text) + " (" +
           std::to_string(a.text.size()) + " bytes); data " + std::to_string(a.dataLength) + ", " +
           QuoteText(a.data) + " (" + std::to_string(a.data.size()) + " bytes)";
}

std::string JsonLine(const std::string& file, const SizesAnswer& a) {
    using flent::tools::JsonString;
    return "{\"file\":" + JsonString(file) + ",\"table\":" + std::to_string(a.table) +
           ",\"text\":" + JsonString(a.text) + ",\"data_length\":" + std::to_string(a.dataLength) +
           ",\"data\":" + JsonString(a.data) + "}";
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
    return true;
}

int Run(const std::vector<std::string>& args) {
    bool json = false;
    bool libraryGiven = false;
    std::string libraryOption;
    std::vector<std::string> files;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-h" || arg == "--help") {
            PrintHelp();
            return EXIT_OK;
        } else if (arg == "-V" || arg == "--version") {
            std::cout << PROGRAM << " " << FLENT_VERSION << "\n";
            return EXIT_OK;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--library" || arg.rfind("--library=", 0) == 0) {
            if (arg == "--library") {
                if (i + 1 == args.size()) return UsageError("option --library needs a PATH");
                libraryOption = args[++i];
            } else {
                libraryOption = arg.substr(std::string_view("--library=").size());
            }
            if (libraryOption.empty()) return UsageError("option --library needs a PATH");
            libraryGiven = true;
        } else {
            return UsageError("unknown option '" + arg + "'");
        }
    }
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
        if (!FileReadable(file, &reason)) {
            std::cout.flush();
            std::cerr << PROGRAM << ": " << file << ": " << reason << "\n";
            status = EXIT_FILE;
            continue;
        }
        const SizesAnswer answer = library.Ask(file.c_str());
        std::cout << (json ? JsonLine(file, answer) : TextLine(file, answer)) << "\n";
    }
    std::cout.flush();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return Run(args);
}
