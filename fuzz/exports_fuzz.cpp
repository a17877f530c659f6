// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the four sizes-table exports as a host calls them:
// the input is written to a file, both length calls and both copies are
// made, and the answers are compared with a full read of the file in
// process (see exports_harness.h). Any difference is printed and ends the
// run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/exports_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> problems = flent::fuzz::CheckExports(data, size);
    if (problems.empty()) return 0;
    for (const std::string& p : problems)
        std::fprintf(stderr, "exports_fuzz: %s\n", p.c_str());
    std::abort();
}
