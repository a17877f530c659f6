// SPDX-License-Identifier: Apache-2.0
// Every diagnostic the engine can raise, in one table: severity, code, a
// constant name and a short message for tools. Code 23 exists twice: as a
// warning (a float element out of range) and as an error (float data short).
#pragma once

#include <cstdint>

namespace flent {

enum : uint16_t {
    SEV_WARNING = 4,  // a value was repaired or an attribute repeated
    SEV_SKIPPED = 8,  // content of a form the reader does not handle, passed over
    SEV_ERROR = 16,
};

enum : uint16_t {
    DIAG_USER_BYTE_REPEATED = 1,
    DIAG_BLOCK_NUMBER_REPEATED = 2,
    DIAG_BLOCK_NAME_REPEATED = 3,
    DIAG_UNKNOWN_SUBCODE = 5,
    DIAG_WRITE_U16 = 7,
    DIAG_WRITE_U32 = 8,
    DIAG_WRITE_DATA = 10,
    DIAG_READ_U16_SHORT = 11,
    DIAG_READ_U32_SHORT = 12,
    DIAG_TEXT_CHUNK_SHORT = 13,
    DIAG_TEXT_REST_SHORT = 14,
    DIAG_INT_DATA_SHORT = 15,
    DIAG_INT_WRITE = 16,
    DIAG_INT16_COUNTED_SHORT = 17,
    DIAG_LNG_DATA_SHORT = 19,
    DIAG_LNG_WRITE = 20,
    DIAG_LNG_COUNTED_SHORT = 21,
    DIAG_FLT_DATA_SHORT = 23,  // severity 16
    DIAG_FLT_EXPONENT = 23,    // severity 4
    DIAG_FLT_WRITE = 24,
    DIAG_FLT_COUNTED_SHORT = 25,
    DIAG_SEEK = 27,
    DIAG_TELL = 28,
    DIAG_TAG_REPEATED = 29,
    DIAG_NOMEM_ENTRY = 30,
    DIAG_NOMEM_STR16 = 31,
    DIAG_NOMEM_STR32 = 32,
    DIAG_NOMEM_INT_COUNTED = 33,
    DIAG_NOMEM_LNG_COUNTED = 34,
    DIAG_NOMEM_FLT_COUNTED = 35,
    DIAG_NOMEM_INT = 36,
    DIAG_NOMEM_LNG = 37,
    DIAG_NOMEM_FLT = 38,
    DIAG_NOMEM_MEMBER = 39,
    DIAG_PAGED_TOO_LARGE = 40,
    DIAG_TOO_LARGE = 41,
    DIAG_FLT_MAGNITUDE = 42,
    DIAG_NESTED_TOO_DEEP = 43,
    DIAG_ENTRY_CUT = 44,
    DIAG_DISTINCT_WORK = 45,
    DIAG_ARRAY_COUNT_CUT = 78,
};

struct DiagInfo {
    uint16_t severity;
    uint16_t code;
    bool setsFailure;  // whether the failure flag is set together with it
    const char* name;  // constant name, e.g. "DIAG_SEEK"
    const char* text;  // short message for people
};

// The whole table, in code order.
const DiagInfo* DiagTable(uint32_t* count);
// The row for (severity, code), or null for a pair the engine never raises.
const DiagInfo* FindDiag(uint16_t severity, uint16_t code);
// The row's message, or "unknown diagnostic".
const char* DiagMessage(uint16_t severity, uint16_t code);

}  // namespace flent
