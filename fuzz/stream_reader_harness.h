// SPDX-License-Identifier: Apache-2.0
// Reads one byte sequence with ReadBlockBody (the tree built through the
// streaming reader) and with the oracle (the block reader that held the
// rules itself), from the same set-up, and checks that both leave the same
// tree, field by field and byte by byte, the same failure flag, highest
// severity, blob position and form, and the same diagnostic records in the
// same order. A third read passes over every payload (PassOverBlock) and
// must leave the same flag, severity, blob and records. With an allocation
// refused, the one permitted difference, the two tree builds are still
// compared (they allocate alike) and the pass-over must only give back what
// it took. Each read is
// made twice: in root mode, and with the root in nested mode and no blob
// deferred, as the flent command reads a whole file. The fuzz
// target and its replay in the tests share it.
//
// An input is the read-stream target's two control bytes and the stream
// (see read_stream_harness.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/read_stream_harness.h"

namespace flent::fuzz {

// Every difference found, described; empty when the reads agree.
std::vector<std::string> CheckStreamReader(const uint8_t* stream, size_t size,
                                           const ReadConfig& config);

// CheckStreamReader on a whole fuzz input.
std::vector<std::string> CheckStreamReaderInput(const uint8_t* data, size_t size);

}  // namespace flent::fuzz
