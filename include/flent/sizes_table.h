// SPDX-License-Identifier: Apache-2.0
// The four functions of the flent sizes library (libflent_sizes.so,
// flent_sizes.dll), for the host application that loads it.
//
// The library tells which sizes table a data file in the entry-stream format
// carries. Two length functions open the file, read its root block and keep
// what they found in one of two strings inside the library; two copy
// functions hand that string to the host:
//
//   int32_t kind = GetSizesTableLength(path);    // kind, or the text's length
//   std::string table;
//   GetSizesTable(nullptr, &table);
//
//   int32_t size = GetSizesTableDataLength(path);
//   std::string data;
//   GetSizesTableData(nullptr, &data);
//
// Every length call first empties both kept strings, so a copy function
// delivers something only when the matching length function was the last
// length function called; before any length call it delivers an empty string.
// Threads: call the four functions from one thread at a time, since the kept
// strings are shared by every caller. That is the library's only shared
// state: each length call opens, reads and tears down a file, a reading
// context and a tree of its own, and its allocations take nothing from other
// calls but the C runtime's heap.
//
// GetSizesTableLength returns -2 when it finds nothing to report; otherwise
// the kind stored with the table, except that kind 1 is answered with the
// length of the table's text. GetSizesTableDataLength returns 0 when it finds
// nothing, otherwise the stored length of the data, which can exceed the
// length of the delivered string (the kept text stops at its first zero byte).
//
// The copy functions write into the host's std::string directly: host and
// library must share the C++ standard library and the heap. On Linux both use
// the same shared libstdc++; the Windows DLL carries its own copy of the GCC
// runtime and allocates from the system C runtime, so the host must be built by
// the same MinGW-w64 toolchain (same std::string layout) and use that runtime.
//
// Choices that hold for all four functions:
// - A null path gives the failure result (-2 or 0) and empties both strings.
//   So does a path that cannot be opened or is not a regular file: a
//   directory, a FIFO (with or without a writer: never waited for), a socket
//   or a device such as /dev/null is refused at once, without a byte read.
// - A null string pointer makes a copy function do nothing.
// - No exception leaves a function. When memory runs out while a kept string
//   or the host's string is filled, that string is left empty and a length
//   function returns as if nothing had been found (-2 or 0).
// - The first argument of the copy functions is never read.
#pragma once

#include <cstdint>
#include <string>

#ifndef FLENT_SIZES_EXPORT
#define FLENT_SIZES_EXPORT
#endif

extern "C" {

FLENT_SIZES_EXPORT int32_t GetSizesTableLength(const char* path) noexcept;
FLENT_SIZES_EXPORT void GetSizesTable(void* unused, std::string* out) noexcept;
FLENT_SIZES_EXPORT int32_t GetSizesTableDataLength(const char* path) noexcept;
FLENT_SIZES_EXPORT void GetSizesTableData(void* unused, std::string* out) noexcept;

}  // extern "C"

namespace flent {

// Types of the four functions, for hosts that look them up at run time.
using GetSizesTableLengthFn = int32_t (*)(const char* path) noexcept;
using GetSizesTableFn = void (*)(void* unused, std::string* out) noexcept;
using GetSizesTableDataLengthFn = int32_t (*)(const char* path) noexcept;
using GetSizesTableDataFn = void (*)(void* unused, std::string* out) noexcept;

}  // namespace flent
