// SPDX-License-Identifier: Apache-2.0
// The whole C++ engine: stream context, back-ends, diagnostics, entry classes,
// the reader and the writer.
//
//   flent::FLENT_IO io;
//   io.Init(file, 0, variant);                // after reading the magic word
//   io.blobPos = 0;                           // no blob deferred
//   uint32_t word = 0;
//   if (io.ReadFileHeader(&word, true)) {
//       flent::FLENT_BLK root(io.HeaderTag(word), nullptr);
//       flent::ReadBlockBody(&root, io, flent::READ_NESTED);  // every entry
//   }
//   io.Done();
//
// A program that wants the entries as they come rather than a tree gives
// ReadBlockStream a consumer of its own (<flent/stream_reader.h>).
//
// Threads: contexts and the trees read or written through them may be used
// on different threads at once, each context, its back-end and each tree by
// one thread at a time. The one state the engine keeps between calls is per
// thread: the storage of the trees a thread destroyed, up to
// ARENA_CACHE_BYTES, which its next trees read into (so that a host reading
// file after file does not have the system fault that storage in again).
// flent::ReleaseCachedStorage() gives it back; so does the thread's end.
#pragma once

#include <flent/backends.h>
#include <flent/diagnostics.h>
#include <flent/entries.h>
#include <flent/reader.h>
#include <flent/stream_context.h>
#include <flent/stream_reader.h>
#include <flent/writer.h>
