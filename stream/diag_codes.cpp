// SPDX-License-Identifier: Apache-2.0
#include "stream/diag_codes.h"

namespace flent {
namespace {

constexpr DiagInfo DIAG_ROWS[] = {
    {4, 1, false, "DIAG_USER_BYTE_REPEATED", "user byte given twice; the new value replaces it"},
    {4, 2, false, "DIAG_BLOCK_NUMBER_REPEATED", "block number given twice; replaced"},
    {4, 3, false, "DIAG_BLOCK_NAME_REPEATED", "block name given twice; the old name is replaced"},
    {8, 5, false, "DIAG_UNKNOWN_SUBCODE", "unknown sub-code of wire type 0; word passed over"},
    {16, 7, true, "DIAG_WRITE_U16", "writing a 16-bit word or attribute word failed"},
    {16, 8, true, "DIAG_WRITE_U32", "writing a 32-bit word failed"},
    {16, 10, true, "DIAG_WRITE_DATA", "writing a byte run failed"},
    {16, 11, true, "DIAG_READ_U16_SHORT", "16-bit word or header word cut short"},
    {16, 12, true, "DIAG_READ_U32_SHORT", "32-bit word, header word or count word cut short"},
    {16, 13, true, "DIAG_TEXT_CHUNK_SHORT", "text cut short inside a 1024-byte chunk"},
    {16, 14, true, "DIAG_TEXT_REST_SHORT", "text cut short in its last partial chunk"},
    {16, 15, true, "DIAG_INT_DATA_SHORT", "16-bit integer array data cut short"},
    {16, 16, true, "DIAG_INT_WRITE", "writing 16-bit integer array data failed"},
    {16, 17, true, "DIAG_INT16_COUNTED_SHORT", "16-bit integer array (16-bit count) cut short"},
    {16, 19, true, "DIAG_LNG_DATA_SHORT", "32-bit integer array data cut short"},
    {16, 20, true, "DIAG_LNG_WRITE", "writing 32-bit integer array data failed"},
    {16, 21, true, "DIAG_LNG_COUNTED_SHORT", "32-bit integer array (16-bit count) cut short"},
    {4, 23, false, "DIAG_FLT_EXPONENT", "float element with exponent out of range set to 0"},
    {16, 23, true, "DIAG_FLT_DATA_SHORT", "float or double array data cut short"},
    {16, 24, true, "DIAG_FLT_WRITE", "writing float or double array data failed"},
    {16, 25, true, "DIAG_FLT_COUNTED_SHORT", "float array (16-bit count) cut short"},
    {16, 27, true, "DIAG_SEEK", "seek failed"},
    {16, 28, true, "DIAG_TELL", "tell failed"},
    {16, 29, false, "DIAG_TAG_REPEATED", "tag already present in the block; entry read again"},
    {16, 30, true, "DIAG_NOMEM_ENTRY", "no memory for a new entry"},
    {16, 31, true, "DIAG_NOMEM_STR16", "no memory for a string with a 16-bit length"},
    {16, 32, true, "DIAG_NOMEM_STR32", "no memory for a string with a 32-bit length"},
    {16, 33, true, "DIAG_NOMEM_INT_COUNTED", "no memory for a 16-bit integer array (16-bit count)"},
    {16, 34, true, "DIAG_NOMEM_LNG_COUNTED", "no memory for a 32-bit integer array (16-bit count)"},
    {16, 35, true, "DIAG_NOMEM_FLT_COUNTED", "no memory for a float array (16-bit count)"},
    {16, 36, true, "DIAG_NOMEM_INT", "no memory for 16-bit integer array data"},
    {16, 37, true, "DIAG_NOMEM_LNG", "no memory for 32-bit integer array data"},
    {16, 38, true, "DIAG_NOMEM_FLT", "no memory for float or double array data"},
    {16, 39, true, "DIAG_NOMEM_MEMBER", "no memory for a new member block of a list"},
    {16, 40, false, "DIAG_PAGED_TOO_LARGE", "string or blob does not fit the paged buffer"},
    {16, 41, true, "DIAG_TOO_LARGE", "length or count too large"},
    {4, 42, false, "DIAG_FLT_MAGNITUDE", "float element of magnitude 12,000,000 or more set to 0"},
    {16, 43, true, "DIAG_NESTED_TOO_DEEP", "blocks nested too deeply"},
    {16, 44, false, "DIAG_ENTRY_CUT", "entry too long for its count or length field; cut"},
    {16, 45, true, "DIAG_DISTINCT_WORK", "distinct list needs too many comparisons; read stopped"},
    {4, 78, false, "DIAG_ARRAY_COUNT_CUT", "array count cut to 30 bits when written"},
};

}  // namespace

const DiagInfo* DiagTable(uint32_t* count) {
    if (count != nullptr) *count = sizeof(DIAG_ROWS) / sizeof(DIAG_ROWS[0]);
    return DIAG_ROWS;
}

const DiagInfo* FindDiag(uint16_t severity, uint16_t code) {
    for (const DiagInfo& row : DIAG_ROWS) {
        if (row.severity == severity && row.code == code) return &row;
    }
    return nullptr;
}

const char* DiagMessage(uint16_t severity, uint16_t code) {
    const DiagInfo* row = FindDiag(severity, code);
    return row != nullptr ? row->text : "unknown diagnostic";
}

}  // namespace flent
