// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the streaming reader: each input is read into a tree
// through the streaming reader and through the oracle, and passed over, and
// every difference is printed and ends the run (see stream_reader_harness.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/stream_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> problems = flent::fuzz::CheckStreamReaderInput(data, size);
    if (problems.empty()) return 0;
    for (const std::string& p : problems)
        std::fprintf(stderr, "stream_reader_fuzz: %s\n", p.c_str());
    std::abort();
}
