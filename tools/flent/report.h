// SPDX-License-Identifier: Apache-2.0
// Exit statuses and messages shared by every subcommand of flent.
#pragma once

#include <string>

#include "tools/flent/stream_file.h"

namespace flent::tool {

enum ExitStatus : int {
    EXIT_OK = 0,     // done, and no file held errors
    EXIT_FILE = 1,   // a file could not be read or written, or held errors
    EXIT_USAGE = 2,  // bad usage or bad JSON
};

// "flent: FILE: what" on standard error.
void Complain(const std::string& file, const std::string& what);

// For a file that could not be read at all: names the file and the cause.
void ComplainUnreadable(const std::string& file, const StreamRead& read);

// For a file whose read had errors: how many, on standard error.
void NoteDamage(const std::string& file, const StreamRead& read);

// The status a read alone gives: EXIT_FILE when it held errors.
int ReadStatus(const StreamRead& read);

}  // namespace flent::tool
