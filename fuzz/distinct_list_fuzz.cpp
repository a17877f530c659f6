// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the distinct list's decisions: generated members are
// offered to a tag-40 list and to the plain rule, which compares each new
// member with every member kept (see distinct_list_harness.h). Any
// disagreement is printed and ends the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/distinct_list_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> problems = flent::fuzz::CheckDistinctList(data, size);
    if (problems.empty()) return 0;
    for (const std::string& p : problems)
        std::fprintf(stderr, "distinct_list_fuzz: %s\n", p.c_str());
    std::abort();
}
