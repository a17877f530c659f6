// SPDX-License-Identifier: Apache-2.0
// How flent prints one diagnostic, as a line and as a JSON object.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "tools/flent/stream_file.h"

namespace flent::tool {

// "FILE: error 16 14 971 2 at byte 57 in /989: text cut short ..." (the
// severity's word and number, code, arg1, arg2, the offset when it is
// known, the block's path when one was open, the message); no newline.
std::string DiagnosticLine(const std::string& file, const Diagnostic& d);

// {"severity", "code", "arg1", "arg2", "message", "severity_name",
// "offset" (null when unknown), "path" (null when no block was open)}.
nlohmann::ordered_json DiagnosticJson(const Diagnostic& d);

}  // namespace flent::tool
