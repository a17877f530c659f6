// SPDX-License-Identifier: Apache-2.0
// Starting a program and waiting for it, without a command interpreter, for
// the tests that run the tools. Only process.cpp knows which system it runs
// on. Not part of the engine.
#pragma once

#include <string>
#include <vector>

namespace flent::platform {

// What a program is called on this system: `name` itself, or `name` + ".exe".
std::string ProgramFileName(const std::string& name);

// Runs the program at `path` with `args` (not counting the program itself),
// in the directory `cwd` when it is not empty, with standard output and
// standard error written to the files `outPath` and `errPath` (created or
// emptied), standard input read from the file `inPath` when it is not empty
// (else the caller's own), and waits for it. Returns its exit status, or -1
// when it could not be started or did not exit normally; `error` then says
// why.
int RunProcess(const std::string& path, const std::vector<std::string>& args,
               const std::string& cwd, const std::string& outPath, const std::string& errPath,
               std::string* error, const std::string& inPath = {});

// Makes a FIFO (named pipe) at `path`; false where the system has none or it
// cannot be made.
bool MakeFifo(const std::string& path);

}  // namespace flent::platform
