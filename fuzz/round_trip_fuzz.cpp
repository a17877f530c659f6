// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the writer: every tree the reader makes of an input is
// written in every layout, read back and written again (see
// round_trip_harness.h). Inputs are those of the read target, so both share
// the corpus. Any problem is printed and ends the run, so that libFuzzer
// keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/round_trip_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> problems = flent::fuzz::CheckRoundTripInput(data, size);
    if (problems.empty()) return 0;
    for (const std::string& p : problems)
        std::fprintf(stderr, "round_trip_fuzz: %s\n", p.c_str());
    std::abort();
}
