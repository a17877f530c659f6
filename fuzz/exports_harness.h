// SPDX-License-Identifier: Apache-2.0
// Calls the four sizes-table exports as a host does, on a file holding the
// input bytes, and compares what they return and deliver with a full read of
// the same file in process: the table's length call, its copy, the data's
// length call and its copy, each copy also after the other length call
// (which must have emptied it). Nothing may stay allocated afterwards. The
// fuzz target and its replay in CI share it; whatever links it links the
// exports too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flent::fuzz {

// Every difference found, described; empty when the exports answered as
// the full read does.
std::vector<std::string> CheckExports(const uint8_t* data, size_t size);

}  // namespace flent::fuzz
