// SPDX-License-Identifier: Apache-2.0
// The few operating-system services the engine needs, behind one interface.
// Only platform.cpp knows which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace flent::platform {

// Opens `path` for binary reading ("rb") without denying other openers read or
// write access. Returns null when `path` is null, the file cannot be opened, or
// it is not a regular file: a directory (errno EISDIR), a FIFO, a socket or a
// device (errno ENXIO) is refused at once, so that a FIFO without a writer
// never blocks the caller and nothing reads an endless device.
FILE* OpenSharedRead(const char* path);

// Opens `path` for binary reading as a stream of bytes: a regular file, or a
// pipe or FIFO, which is read as it comes. A FIFO without a writer is opened
// without waiting for one (it then reads as empty). A directory (errno
// EISDIR), a device or a socket (errno ENXIO) is refused before any read.
FILE* OpenStreamRead(const char* path);

// Opens `path` for binary writing ("wb": created, or emptied first) without
// waiting: a FIFO that no one reads is refused at once (errno ENXIO) rather
// than waited on. Null when `path` is null or the file cannot be opened.
FILE* OpenWrite(const char* path);

// A regular temporary file holding a copy of `size` bytes at `bytes`, opened
// for binary reading at its start; the system removes it when it is closed.
// Null when none can be made (or `bytes` is null with a size).
FILE* OpenBytesAsFile(const void* bytes, size_t size);

// Whether what a shared library registers to run at a thread's end is safe
// when the library is unloaded before that thread ends (not for a Windows
// DLL). A library for which it is not keeps no per-thread state.
bool ThreadExitSurvivesUnload();

// Length of a zero-terminated text; a null pointer measures 0.
int TextLength(const char* text);

// Bytes a regular file can still deliver from its current position. Returns
// false when that cannot be known (pipes, terminals, failed queries).
bool FileRemaining(FILE* file, uint64_t* remaining);
// As FileRemaining, also giving the file's current position (the one query
// answers both).
bool FileRemaining(FILE* file, uint64_t* remaining, uint64_t* position);

// Up to n bytes of a regular file from `offset`, fewer only where the file
// ends or a read fails; how many arrived. Where the file stands for the C
// runtime afterwards is not specified: a caller positions it before using it
// again.
size_t ReadAt(FILE* file, uint64_t offset, void* dst, size_t n);

// Asks the system to give the whole pages of [storage, storage + size) their
// memory now, in one request, rather than one fault at a time when each is
// first written. Only a hint: the bytes and what they hold are unchanged, and
// where the system has no such request or refuses it nothing happens.
void PrepareWrites(void* storage, size_t size);

// A movable, zero-filled growable memory block (Windows global memory there,
// storage from the engine's allocation seam elsewhere). A handle is opaque;
// null means no block.
using BlockHandle = void*;

// Allocates a zero-filled block of `size` bytes; null on failure.
BlockHandle BlockAlloc(uint32_t size);
// Re-allocates to `size` bytes; bytes beyond the old size read as zero. On
// failure returns null and leaves the old block valid.
BlockHandle BlockReAlloc(BlockHandle block, uint32_t size);
// Address of the block's bytes.
uint8_t* BlockLock(BlockHandle block);
// Frees the block; null is allowed.
void BlockFree(BlockHandle block);

}  // namespace flent::platform
