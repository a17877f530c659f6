// SPDX-License-Identifier: Apache-2.0
// flent check: every diagnostic of the read of each file, and a last line per
// file, handed out before the next file is read; or one JSON document for
// all files. The files are read without a tree, every payload passed over.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "tools/flent/commands.h"
#include "tools/flent/report.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {

int RunCheck(const std::vector<std::string>& files, bool json, ReadMode mode) {
    int status = EXIT_OK;
    nlohmann::ordered_json doc = {{"files", nlohmann::ordered_json::array()}};
    for (const std::string& file : files) {
        // Only the diagnostics are shown: no tree is built, and the read keeps
        // only what the rules of reading look at later.
        const StreamRead read = ReadStreamFile(file, mode, {}, Keep::Diagnostics);
        if (!read.readable || read.HasErrors()) status = EXIT_FILE;
        if (json) {
            nlohmann::ordered_json f;
            f["file"] = ToDisplayUtf8(file);
            f["readable"] = read.readable;
            f["problem"] = read.readable ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(read.problem);
            f["max_severity"] = read.maxSeverity;
            f["diagnostics"] = nlohmann::ordered_json::array();
            for (const Diagnostic& d : read.diagnostics) {
                f["diagnostics"].push_back({{"severity", d.severity},
                                            {"code", d.code},
                                            {"arg1", d.arg1},
                                            {"arg2", d.arg2},
                                            {"message", DiagnosticMessage(d)}});
            }
            doc["files"].push_back(std::move(f));
            continue;
        }
        std::string out;
        for (const Diagnostic& d : read.diagnostics) {
            out += file + ": " + std::to_string(d.severity) + " " + std::to_string(d.code) + " " +
                   std::to_string(d.arg1) + " " + std::to_string(d.arg2) + ": " +
                   DiagnosticMessage(d) + "\n";
        }
        const size_t n = read.diagnostics.size();
        if (!read.readable) {
            out += file + ": cannot be read: " + read.problem + "\n";
        } else if (n == 0) {
            out += file + ": no diagnostics\n";
        } else {
            out += file + ": " + std::to_string(n) + (n == 1 ? " diagnostic" : " diagnostics") +
                   ", highest severity " + std::to_string(read.maxSeverity) + "\n";
        }
        // Each file's lines are out before the next file is opened; once
        // standard output is lost there is no one to tell.
        if (!Out(out) || !FlushOut()) break;
    }
    if (json) Out(doc.dump(2) + "\n");
    return status;
}

}  // namespace flent::tool
