// SPDX-License-Identifier: Apache-2.0
// Exit statuses and messages shared by every subcommand of flent.
#pragma once

#include <string>
#include <string_view>

#include "tools/flent/entry_path.h"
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

// The entry at `path` of a readable read; null when there is none, after
// "flent: FILE: no entry at PATH: why" on standard error.
const FLENT* FindOrComplain(const std::string& file, const StreamRead& read, const EntryPath& path);

// The status a read alone gives: EXIT_FILE when it held errors.
int ReadStatus(const StreamRead& read);

// Writes `text` to standard output. Once a write there has failed nothing
// more is written, and false is returned from then on.
bool Out(std::string_view text);

// Standard output failed with `error` outside Out (through a TextSink).
void NoteOutputFailure(int error);

// Hands what standard output holds to the system; false once it has failed.
bool FlushOut();

// The status to exit with after a command that gave `status`: standard
// output is flushed, and when anything written there was lost, EXIT_FILE,
// with a message on standard error unless the reader has gone away (a
// closed pipe, as with `| head`: that exit is quiet).
int FinishOutput(int status);

}  // namespace flent::tool
