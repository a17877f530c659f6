// SPDX-License-Identifier: Apache-2.0
// The inputs of flent's subcommands: a path, or `-` for standard input.
// Standard input (a pipe, a terminal or a redirected file) is read as it
// comes, to its end, into a scratch file of the system's, which is then read
// as a regular file: the bytes read exactly as the same bytes in a file do,
// with its size known and seeks, short reads and the sizes-table exports'
// answer alike. Memory is not held for it; the scratch file is removed when
// it is closed.
#pragma once

#include <cstdio>
#include <string>

namespace flent::tool {

// Whether `path` names standard input: `-`, or `/dev/stdin`, which is a pipe
// when the shell gives one and would otherwise be refused as one.
bool IsStandardInput(const std::string& path);

// Opens an entry-stream input for binary reading: standard input as above,
// else a regular file only (platform::OpenSharedRead). Null with `problem`
// set (see OpenProblem) when it cannot be had. Standard input is read once:
// asked for again, it gives what is left of it, nothing.
FILE* OpenInputFile(const std::string& path, std::string* problem);

// As OpenInputFile, but a path may also name a pipe or FIFO, read as it
// comes (platform::OpenStreamRead), `/dev/stdin` among them; `-` is a
// scratch file, so that it can be read twice.
FILE* OpenDocumentFile(const std::string& path, std::string* problem);

}  // namespace flent::tool
