// SPDX-License-Identifier: Apache-2.0
// What flent-sizes finds out about a file before it asks the library, which
// answers -2 and 0 alike for a file it cannot open, a file that is no entry
// stream and a stream without a sizes table.
#pragma once

#include <string>

namespace flent::tools {

// True when `path` names a regular file that can be read and starts like an
// entry stream: at least the magic word and the six header words, the magic
// word's low half naming one of the three layout variants. Otherwise false,
// with what is wrong in *reason ("no such file", "is a directory", ...).
// FIFOs, devices and sockets are refused without being opened, so that
// nothing blocks.
bool CheckStreamFile(const std::string& path, std::string* reason);

}  // namespace flent::tools
