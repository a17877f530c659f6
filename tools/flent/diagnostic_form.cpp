// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/diagnostic_form.h"

#include "tools/flent/findings.h"

namespace flent::tool {

// The numeric fields are printed even when they are zero, so they stand in fixed places after the
// file name. Only the offset and the path drop out when there is nothing to say.
std::string DiagnosticLine(const std::string& file, const Diagnostic& d) {
    std::string out = file + ": " + SeverityName(d.severity) + " " + std::to_string(d.severity) +
                      " " + std::to_string(d.code) + " " + std::to_string(d.arg1) + " " +
                      std::to_string(d.arg2);
    if (d.offset != OFFSET_UNKNOWN) out += " at byte " + std::to_string(d.offset);
    const std::string path = BlockPath(d);
    if (!path.empty()) out += " in " + path;
    return out + ": " + DiagnosticMessage(d);
}

nlohmann::ordered_json DiagnosticJson(const Diagnostic& d) {
    using ojson = nlohmann::ordered_json;
    const std::string path = BlockPath(d);
    // Each inner pair becomes one key and its value, and the ordered type keeps them as listed.
    // Both arms of the conditionals are wrapped as ojson because null and a number or string share
    // no type.
    return {{"severity", d.severity},
            {"code", d.code},
            {"arg1", d.arg1},
            {"arg2", d.arg2},
            {"message", DiagnosticMessage(d)},
            {"severity_name", SeverityName(d.severity)},
            {"offset", d.offset == OFFSET_UNKNOWN ? ojson(nullptr) : ojson(d.offset)},
            {"path", path.empty() ? ojson(nullptr) : ojson(path)}};
}

}  // namespace flent::tool
