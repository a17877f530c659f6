// SPDX-License-Identifier: Apache-2.0
// Reads one byte sequence twice, with the full read and with the exports'
// query read, and checks that both leave the same look-up state: whether the
// header was accepted, the failure flag, the highest severity, the deferred
// blob's position and form, the entries the look-ups find (presence, kind,
// length or count, every byte or element) and the four results the exports
// would give. Both reads must leave nothing allocated. With an allocation
// refused, the one permitted difference, only that is checked. The fuzz
// target and its replay in CI share it.
//
// An input is the read-stream target's two control bytes (back-end, how the
// variant is found, an allocation to refuse; see read_stream_harness.h) and
// the stream. Whatever back-end they name, the stream is also read from a
// temporary file, the back-end the exports use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "entries/entry.h"
#include "fuzz/read_stream_harness.h"

namespace flent::fuzz {

// A query read under test: the exports' (QueryReadRoot) or another with its
// contract.
using QueryRead = void (*)(FLENT_BLK* root, FLENT_IO& io);

// Every difference found, described; empty when both reads agree.
std::vector<std::string> CheckQueryRead(const uint8_t* stream, size_t size,
                                        const ReadConfig& config, QueryRead query = nullptr);

// CheckQueryRead on a whole fuzz input, under its own set-up and from a
// temporary file.
std::vector<std::string> CheckQueryInput(const uint8_t* data, size_t size,
                                         QueryRead query = nullptr);

}  // namespace flent::fuzz
