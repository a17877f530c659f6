// SPDX-License-Identifier: Apache-2.0
// flent check: every diagnostic of the read of each file, and a last line per
// file, handed out before the next file is read; or one JSON document for
// all files.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "tools/flent/commands.h"
#include "tools/flent/diagnostic_form.h"
#include "tools/flent/findings.h"
#include "tools/flent/report.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {

int RunCheck(const std::vector<std::string>& files, const CheckOptions& options) {
    const bool json = options.json;
    int status = EXIT_OK;
    nlohmann::ordered_json doc = {{"files", nlohmann::ordered_json::array()}};
    for (const std::string& file : files) {
        StreamRead read = ReadStreamFile(file, options.mode);
        if (options.strict) MakeStrict(read);
        if (!read.readable || read.HasErrors()) status = EXIT_FILE;
        if (json) {
            nlohmann::ordered_json f;
            f["file"] = ToDisplayUtf8(file);
            f["readable"] = read.readable;
            f["problem"] = read.readable ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(read.problem);
            f["max_severity"] = read.maxSeverity;
            f["diagnostics"] = nlohmann::ordered_json::array();
            for (const Diagnostic& d : read.diagnostics)
                f["diagnostics"].push_back(DiagnosticJson(d));
            doc["files"].push_back(std::move(f));
            continue;
        }
        std::string out;
        for (const Diagnostic& d : read.diagnostics)
            out += DiagnosticLine(file, d) + "\n";
        const size_t n = read.diagnostics.size();
        if (!read.readable) {
            out += file + ": cannot be read: " + read.problem + "\n";
        } else if (n == 0) {
            out += file + ": no diagnostics\n";
        } else {
            out += file + ": " + std::to_string(n) + (n == 1 ? " diagnostic" : " diagnostics") +
                   ", highest severity " + std::to_string(read.maxSeverity) + " (" +
                   SeverityName(read.maxSeverity) + ")\n";
        }
        // Each file's lines are out before the next file is opened; once
        // standard output is lost there is no one to tell.
        if (!Out(out) || !FlushOut()) break;
    }
    if (json) Out(doc.dump(2) + "\n");
    return status;
}

}  // namespace flent::tool
