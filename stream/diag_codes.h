// SPDX-License-Identifier: Apache-2.0
// Every diagnostic the engine can raise, in one table: severity, code, a
// constant name and a short message for tools. Each row defines its
// enumerator, so a code cannot be named without its severity and text, nor
// listed twice. Code 23 exists twice: as a warning (a float element out of
// range) and as an error (float data short).
#pragma once

#include <cstdint>

namespace flent {

enum : uint16_t {
    SEV_WARNING = 4,  // a value was repaired or an attribute repeated
    SEV_SKIPPED = 8,  // content of a form the reader does not handle, passed over
    SEV_ERROR = 16,
};

// X(name, severity, code, setsFailure, text), in code order. setsFailure:
// whether the failure flag is set together with it (FLENT_IO::Fail raises
// exactly these).
#define FLENT_DIAG_ROWS(X)                                                                        \
    X(DIAG_USER_BYTE_REPEATED, SEV_WARNING, 1, false,                                             \
      "user byte given twice; the new value replaces it")                                         \
    X(DIAG_BLOCK_NUMBER_REPEATED, SEV_WARNING, 2, false, "block number given twice; replaced")    \
    X(DIAG_BLOCK_NAME_REPEATED, SEV_WARNING, 3, false,                                            \
      "block name given twice; the old name is replaced")                                         \
    X(DIAG_UNKNOWN_SUBCODE, SEV_SKIPPED, 5, false,                                                \
      "unknown sub-code of wire type 0; word passed over")                                        \
    X(DIAG_WRITE_U16, SEV_ERROR, 7, true, "writing a 16-bit word or attribute word failed")       \
    X(DIAG_WRITE_U32, SEV_ERROR, 8, true, "writing a 32-bit word failed")                         \
    X(DIAG_WRITE_DATA, SEV_ERROR, 10, true, "writing a byte run failed")                          \
    X(DIAG_READ_U16_SHORT, SEV_ERROR, 11, true, "16-bit word or header word cut short")           \
    X(DIAG_READ_U32_SHORT, SEV_ERROR, 12, true,                                                   \
      "32-bit word, header word or count word cut short")                                         \
    X(DIAG_TEXT_CHUNK_SHORT, SEV_ERROR, 13, true, "text cut short inside a 1024-byte chunk")      \
    X(DIAG_TEXT_REST_SHORT, SEV_ERROR, 14, true, "text cut short in its last partial chunk")      \
    X(DIAG_INT_DATA_SHORT, SEV_ERROR, 15, true, "16-bit integer array data cut short")            \
    X(DIAG_INT_WRITE, SEV_ERROR, 16, true, "writing 16-bit integer array data failed")            \
    X(DIAG_INT16_COUNTED_SHORT, SEV_ERROR, 17, true,                                              \
      "16-bit integer array (16-bit count) cut short")                                            \
    X(DIAG_LNG_DATA_SHORT, SEV_ERROR, 19, true, "32-bit integer array data cut short")            \
    X(DIAG_LNG_WRITE, SEV_ERROR, 20, true, "writing 32-bit integer array data failed")            \
    X(DIAG_LNG_COUNTED_SHORT, SEV_ERROR, 21, true,                                                \
      "32-bit integer array (16-bit count) cut short")                                            \
    X(DIAG_FLT_EXPONENT, SEV_WARNING, 23, false,                                                  \
      "float element with exponent out of range set to 0")                                        \
    X(DIAG_FLT_DATA_SHORT, SEV_ERROR, 23, true, "float or double array data cut short")           \
    X(DIAG_FLT_WRITE, SEV_ERROR, 24, true, "writing float or double array data failed")           \
    X(DIAG_FLT_COUNTED_SHORT, SEV_ERROR, 25, true, "float array (16-bit count) cut short")        \
    X(DIAG_SEEK, SEV_ERROR, 27, true, "seek failed")                                              \
    X(DIAG_TELL, SEV_ERROR, 28, true, "tell failed")                                              \
    X(DIAG_TAG_REPEATED, SEV_ERROR, 29, false,                                                    \
      "tag already present in the block; entry read again")                                       \
    X(DIAG_NOMEM_ENTRY, SEV_ERROR, 30, true, "no memory for a new entry")                         \
    X(DIAG_NOMEM_STR16, SEV_ERROR, 31, true, "no memory for a string with a 16-bit length")       \
    X(DIAG_NOMEM_STR32, SEV_ERROR, 32, true, "no memory for a string with a 32-bit length")       \
    X(DIAG_NOMEM_INT_COUNTED, SEV_ERROR, 33, true,                                                \
      "no memory for a 16-bit integer array (16-bit count)")                                      \
    X(DIAG_NOMEM_LNG_COUNTED, SEV_ERROR, 34, true,                                                \
      "no memory for a 32-bit integer array (16-bit count)")                                      \
    X(DIAG_NOMEM_FLT_COUNTED, SEV_ERROR, 35, true, "no memory for a float array (16-bit count)")  \
    X(DIAG_NOMEM_INT, SEV_ERROR, 36, true, "no memory for 16-bit integer array data")             \
    X(DIAG_NOMEM_LNG, SEV_ERROR, 37, true, "no memory for 32-bit integer array data")             \
    X(DIAG_NOMEM_FLT, SEV_ERROR, 38, true, "no memory for float or double array data")            \
    X(DIAG_NOMEM_MEMBER, SEV_ERROR, 39, true, "no memory for a new member block of a list")       \
    X(DIAG_PAGED_TOO_LARGE, SEV_ERROR, 40, false, "string or blob does not fit the paged buffer") \
    X(DIAG_TOO_LARGE, SEV_ERROR, 41, true, "length or count too large")                           \
    X(DIAG_FLT_MAGNITUDE, SEV_WARNING, 42, false,                                                 \
      "float element of magnitude 12,000,000 or more set to 0")                                   \
    X(DIAG_NESTED_TOO_DEEP, SEV_ERROR, 43, true, "blocks nested too deeply")                      \
    X(DIAG_ENTRY_CUT, SEV_ERROR, 44, false, "entry too long for its count or length field; cut")  \
    X(DIAG_DISTINCT_WORK, SEV_ERROR, 45, true,                                                    \
      "distinct list needs too many comparisons; read stopped")                                   \
    X(DIAG_ARRAY_COUNT_CUT, SEV_WARNING, 78, false, "array count cut to 30 bits when written")

// The codes, one enumerator per row.
enum : uint16_t {
#define FLENT_DIAG_ENUMERATOR(name, severity, code, setsFailure, text) name = code,
    FLENT_DIAG_ROWS(FLENT_DIAG_ENUMERATOR)
#undef FLENT_DIAG_ENUMERATOR
};

struct DiagInfo {
    uint16_t severity;
    uint16_t code;
    bool setsFailure;  // whether the failure flag is set together with it
    const char* name;  // constant name, e.g. "DIAG_SEEK"
    const char* text;  // short message for people
};

// The whole table, in code order.
inline constexpr DiagInfo DIAG_ROWS[] = {
#define FLENT_DIAG_ROW(name, severity, code, setsFailure, text) \
    {severity, code, setsFailure, #name, text},
    FLENT_DIAG_ROWS(FLENT_DIAG_ROW)
#undef FLENT_DIAG_ROW
};

// The severity of the row of `code` that sets the failure flag, or 0 when
// no row of that code does.
constexpr uint16_t FailureSeverity(uint16_t code) {
    for (const DiagInfo& row : DIAG_ROWS) {
        if (row.code == code && row.setsFailure) return row.severity;
    }
    return 0;
}

const DiagInfo* DiagTable(uint32_t* count);
// The row for (severity, code), or null for a pair the engine never raises.
const DiagInfo* FindDiag(uint16_t severity, uint16_t code);
// The row's message, or "unknown diagnostic".
const char* DiagMessage(uint16_t severity, uint16_t code);

}  // namespace flent
