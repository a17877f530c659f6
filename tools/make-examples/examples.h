// SPDX-License-Identifier: Apache-2.0
// The sample files under examples/, built byte by byte from the rules of the
// entry stream format with the shared byte coding and header-word packing
// (neither the engine's reader nor its writer takes part, so the samples also
// check the reader from the outside).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flent::tools {

struct Example {
    std::string name;  // file name, e.g. "kind1.flent"
    std::vector<uint8_t> bytes;
};

// Every sample, in a fixed order.
std::vector<Example> BuildExamples();

}  // namespace flent::tools
