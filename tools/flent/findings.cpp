// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/findings.h"

namespace flent::tool {

// Goes by the switch in FindingName, so a new finding code needs a case there, or it is not
// recognized here and MakeStrict passes it over.
bool IsFinding(uint16_t code) {
    return FindingName(code) != nullptr;
}

const char* FindingName(uint16_t code) {
    switch (code) {
        case FINDING_ROOT_NOT_CLOSED:
            return "FINDING_ROOT_NOT_CLOSED";
        case FINDING_BYTES_AFTER_ROOT:
            return "FINDING_BYTES_AFTER_ROOT";
        case FINDING_MAGIC_NO_VARIANT:
            return "FINDING_MAGIC_NO_VARIANT";
        case FINDING_HEADER_CUT:
            return "FINDING_HEADER_CUT";
        default:
            return nullptr;
    }
}

const char* SeverityName(uint16_t severity) {
    // These are thresholds, not exact matches: 12 reads as skipped and 0 as a note.
    if (severity >= 16) return "error";
    if (severity >= 8) return "skipped";
    if (severity >= 4) return "warning";
    return "note";
}

void MakeStrict(StreamRead& read) {
    for (Diagnostic& d : read.diagnostics) {
        // A read without findings keeps its severities as they were.
        if (!IsFinding(d.code)) continue;
        d.severity = 16;
        read.maxSeverity = 16;
    }
}

}  // namespace flent::tool
