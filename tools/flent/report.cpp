// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/report.h"

#include <cstdio>

namespace flent::tool {

void Complain(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "flent: %s: %s\n", file.c_str(), what.c_str());
}

void ComplainUnreadable(const std::string& file, const StreamRead& read) {
    Complain(file, "cannot be read: " + read.problem);
}

void NoteDamage(const std::string& file, const StreamRead& read) {
    if (!read.HasErrors()) return;
    const size_t n = read.ErrorCount();
    Complain(file, "the read had " + std::to_string(n) + (n == 1 ? " error" : " errors") +
                       " (flent check lists them)");
}

int ReadStatus(const StreamRead& read) {
    return read.HasErrors() ? EXIT_FILE : EXIT_OK;
}

}  // namespace flent::tool
