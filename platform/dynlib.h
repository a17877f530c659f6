// SPDX-License-Identifier: Apache-2.0
// Loading a shared library at run time and finding where the running program
// lives. Only dynlib.cpp knows which system it runs on. Nothing here allocates:
// texts are written into buffers the caller supplies. Only the tools and tests
// load libraries, so this is a library of its own (flent_dynlib), not part of
// the engine.
#pragma once

#include <cstddef>

namespace flent::platform {

using LibraryHandle = void*;
// A function address as found in a library; callers cast it to the real type.
using LibrarySymbol = void (*)();

// Loads the shared library at `path`, resolving all its symbols at once.
// Returns null on failure and then writes the system's reason into `error`
// (zero-terminated, cut to `errorSize`; nothing when `errorSize` is 0).
LibraryHandle LibraryOpen(const char* path, char* error, size_t errorSize);

// Address of the export `name` of `library`, or null when it has none.
LibrarySymbol LibraryFind(LibraryHandle library, const char* name);

// Unloads a library from LibraryOpen; null is allowed.
void LibraryClose(LibraryHandle library);

// Writes the directory that holds the running program's executable into
// `buffer`, zero-terminated and without a trailing separator (except for a
// root directory). Returns false when it cannot be known or does not fit.
bool ExecutableDirectory(char* buffer, size_t size);

// How this system names the shared library of a target: "lib" and ".so", or
// "" and ".dll".
const char* SharedLibraryPrefix();
const char* SharedLibrarySuffix();

}  // namespace flent::platform
