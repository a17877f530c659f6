// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the query read on the streaming reader (not yet the
// exports'): as flent_query_read_fuzz, with StreamQueryReadRoot in place of
// the exports' query read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "entries/query_stream.h"
#include "fuzz/query_read_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> problems =
        flent::fuzz::CheckQueryInput(data, size, flent::StreamQueryReadRoot);
    if (problems.empty()) return 0;
    for (const std::string& p : problems)
        std::fprintf(stderr, "stream_query_read_fuzz: %s\n", p.c_str());
    std::abort();
}
