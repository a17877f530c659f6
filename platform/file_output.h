// SPDX-License-Identifier: Apache-2.0
// Writing a file so that what stood at its path survives a failed write: a
// new file made beside it, synced, then moved over it in one step. Also the
// process setting that turns write failures into errors a program sees.
#pragma once

#include <cstdio>

namespace flent::platform {

// Creates `path` for binary writing ("wb"), failing (errno EEXIST) when
// anything already stands there, so that no other file or link is ever
// written through. A new file gets the permissions any new file gets (0666
// less the umask on POSIX). Null on failure, errno set.
FILE* CreateNewFile(const char* path);

// Hands what `file` holds buffered to the system and asks the system to put
// it on the storage (fsync, _commit). False, errno set, when either fails;
// a file that cannot be synced (a device, a pipe) counts as synced.
bool SyncFile(FILE* file);

// Moves the file at `from` over `to` in one step, replacing a file that
// stands at `to` (rename, MoveFileEx with replacement). The two are in the
// same directory. False, errno set, on failure; `to` is then as it was.
bool MoveFileOver(const char* from, const char* to);

// A new temporary file for reading and writing ("w+b") in the system's
// folder for such files, removed when it is closed or the process ends.
// Null on failure, errno set.
FILE* OpenScratchFile();

// Makes standard input deliver bytes as they are, where the system would
// otherwise translate line ends (Windows). Call before anything is read.
void BinaryStandardInput();

// Whether `file` is a terminal (for a progress line on standard error).
bool IsTerminal(FILE* file);

// Lets a write to a closed pipe, or past the largest file the process may
// write, fail with an error (EPIPE, EFBIG) rather than end the process with
// a signal. Nothing to do where the system has no such signals.
void ReportWriteFailuresAsErrors();

// Makes standard output carry bytes exactly as written: on systems whose
// text mode turns line feeds into other bytes it is put in binary mode;
// elsewhere nothing changes. Call before anything is written there.
void BinaryStandardOutput();

}  // namespace flent::platform
