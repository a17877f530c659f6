// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the stream reader. An input is two control bytes (the
// back-end, how the variant is found, an allocation to refuse; see
// read_stream_harness.h) followed by the stream. Any problem the harness finds
// is printed and ends the run, so that libFuzzer keeps the input.
//
// The seeds in corpus/ are the samples of examples/ and a few hand-built
// streams, each behind control bytes that pick one set-up:
//   example-*.bin        the samples, under different back-ends
//   forms-v0/v1/v2.bin   every entry form in one stream per layout variant
//   lists-v0.bin         a distinct list with repeated and differing members,
//                        a block whose tag comes twice
//   huge-claims-v0.bin   a 32-bit count of 2^26 - 1 longs before 3 bytes
//   nomem-v0.bin         the forms stream with the 40th allocation refused
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/read_stream_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> problems = flent::fuzz::CheckFuzzInput(data, size);
    if (problems.empty()) return 0;
    for (const std::string& p : problems)
        std::fprintf(stderr, "read_stream_fuzz: %s\n", p.c_str());
    std::abort();
}
