// SPDX-License-Identifier: Apache-2.0
#include "stream/diag_codes.h"

#include <iterator>

namespace flent {
namespace {

// What the table's readers rely on, checked when the engine is built.
constexpr bool RowsInCodeOrder() {
    for (size_t i = 1; i < std::size(DIAG_ROWS); ++i) {
        if (DIAG_ROWS[i - 1].code > DIAG_ROWS[i].code) return false;
    }
    return true;
}
// FindDiag's key: no (severity, code) pair twice.
constexpr bool PairsUnique() {
    for (size_t i = 0; i < std::size(DIAG_ROWS); ++i) {
        for (size_t j = i + 1; j < std::size(DIAG_ROWS); ++j) {
            if (DIAG_ROWS[i].severity == DIAG_ROWS[j].severity &&
                DIAG_ROWS[i].code == DIAG_ROWS[j].code) {
                return false;
            }
        }
    }
    return true;
}
// Fail's key: at most one row of a code sets the flag, and it is an error.
constexpr bool FailuresUnique() {
    for (size_t i = 0; i < std::size(DIAG_ROWS); ++i) {
        const DiagInfo& r = DIAG_ROWS[i];
        if (r.setsFailure && r.severity != SEV_ERROR) return false;
        for (size_t j = i + 1; j < std::size(DIAG_ROWS); ++j) {
            if (r.setsFailure && DIAG_ROWS[j].setsFailure && r.code == DIAG_ROWS[j].code) {
                return false;
            }
        }
    }
    return true;
}
static_assert(RowsInCodeOrder(), "diagnostic rows out of code order");
static_assert(PairsUnique(), "a (severity, code) pair has two rows");
static_assert(FailuresUnique(), "a code has two failure rows, or a failure row is no error");
// Code 23: the failure is the error, the warning leaves the flag alone.
static_assert(FailureSeverity(DIAG_FLT_DATA_SHORT) == SEV_ERROR);
static_assert(FailureSeverity(DIAG_TAG_REPEATED) == 0);

}  // namespace

const DiagInfo* DiagTable(uint32_t* count) {
    if (count != nullptr) *count = static_cast<uint32_t>(std::size(DIAG_ROWS));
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
