// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the exports' query read: each input is read with the
// full read and with the query read, under the set-up its control bytes name
// and from a temporary file, and every difference in what the exports can
// see is printed and ends the run (see query_read_harness.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/query_read_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> problems = flent::fuzz::CheckQueryInput(data, size);
    if (problems.empty()) return 0;
    for (const std::string& p : problems)
        std::fprintf(stderr, "query_read_fuzz: %s\n", p.c_str());
    std::abort();
}
