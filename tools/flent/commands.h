// SPDX-License-Identifier: Apache-2.0
// The subcommands of flent. Each returns the process's exit status (see
// report.h) and prints its own output and messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/flent/dump.h"
#include "tools/flent/entry_path.h"
#include "tools/flent/stream_file.h"

namespace flent::tool {

// `strict`: the tool's findings count as errors (findings.h).
int RunInfo(const std::string& file, bool json, ReadMode mode, bool strict);
// `path` empty: from the root.
int RunDump(const std::string& file, const DumpOptions& options, const EntryPath& path,
            ReadMode mode);

struct CheckOptions {
    ReadMode mode = ReadMode::Complete;
    bool json = false;
    bool strict = false;      // findings are errors
    bool recursive = false;   // a directory named stands for the files under it
    std::string filesFrom;    // also the paths of this list, one per line (- stdin)
    unsigned jobs = 1;        // files read at once, each with its own context
    bool errorsOnly = false;  // only the errors, of files that hold them
};
int RunCheck(const std::vector<std::string>& files, const CheckOptions& options);
// `out` empty or `-`: standard output. With `path`, the object of that entry
// instead of the whole document.
int RunJson(const std::string& file, const std::string& out, const std::optional<EntryPath>& path,
            ReadMode mode);

// One entry's value: a string's or blob's bytes as they are, an array's
// elements one per line; or as JSON.
int RunGet(const std::string& file, const EntryPath& path, bool json, ReadMode mode);

struct DiffOptions {
    bool json = false;
    bool brief = false;          // only whether they differ
    bool ignoreVariant = false;  // the layout variant is not compared
    bool ignoreKey = false;      // nor header word 3, the array key
    double rtol = 0, atol = 0;   // float and double elements within tolerance
    bool tolerance = false;      // --rtol or --atol given
};
// Exit status 0 when the files hold the same, 1 when they differ, 2 when
// either cannot be read or its read had errors.
int RunDiff(const std::string& a, const std::string& b, const DiffOptions& options, ReadMode mode);

// What a written stream is made with; unset fields come from the source.
struct WriteChoices {
    std::optional<uint16_t> variant;
    std::optional<uint32_t> key;
};
int RunBuild(const std::string& jsonFile, const std::string& out, const WriteChoices& choices);
int RunConvert(const std::string& in, const std::string& out, const WriteChoices& choices);

}  // namespace flent::tool
