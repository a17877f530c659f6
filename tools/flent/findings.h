// SPDX-License-Identifier: Apache-2.0
// The flent command's own findings about a stream, beside the library's
// diagnostics: what a read as the format allows leaves unsaid but a person
// asking "is this file sound?" needs to hear. Their codes are from 1001 on,
// a range the library never uses. A finding is a note (severity 1) unless
// the check is strict, which makes it an error (severity 16).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/flent/stream_file.h"

namespace flent::tool {

// Below every severity of the library: said, but no warning.
constexpr uint16_t SEV_NOTE = 1;

enum : uint16_t {
    // The read ended before the root block's end marker: the stream ran out
    // (or a failure ended the read) with arg1 blocks open, the root counted.
    FINDING_ROOT_NOT_CLOSED = 1001,
    // Bytes follow the root block's end marker: arg1 of them (cut to 65535).
    FINDING_BYTES_AFTER_ROOT = 1002,
    // The magic word is none of 0x12EF54DC, 0x12EF54DD and 0x12EF54DE (layout
    // variants 0, 1 and 2); arg1 and arg2 are its upper and lower halves.
    FINDING_MAGIC_NO_VARIANT = 1003,
    // The stream ends inside its header (the magic word, six header words
    // and the root block's opening word): arg1 bytes (cut to 65535) of arg2.
    FINDING_HEADER_CUT = 1004,
};

// Whether `code` is one of the findings above.
bool IsFinding(uint16_t code);

// The constant's name of a finding ("FINDING_ROOT_NOT_CLOSED"), else null.
const char* FindingName(uint16_t code);

// The word for a severity: "error" (16), "skipped" (8, content passed
// over), "warning" (4), "note" (1).
const char* SeverityName(uint16_t severity);

// Makes every finding of `read` an error and raises its highest severity.
void MakeStrict(StreamRead& read);

}  // namespace flent::tool
