// SPDX-License-Identifier: Apache-2.0
// The whole C++ engine: stream context, back-ends, diagnostics, entry classes,
// the reader and the writer.
//
//   flent::FLENT_IO io;
//   io.Init(file, 0, variant);                // after reading the magic word
//   uint32_t word = 0;
//   if (io.ReadFileHeader(&word, true)) {
//       flent::FLENT_BLK root(io.HeaderTag(word), nullptr);
//       flent::ReadBlockBody(&root, io, flent::READ_ROOT);
//   }
//   io.Done();
#pragma once

#include <flent/backends.h>
#include <flent/diagnostics.h>
#include <flent/entries.h>
#include <flent/reader.h>
#include <flent/stream_context.h>
#include <flent/writer.h>
