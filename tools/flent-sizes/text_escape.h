// SPDX-License-Identifier: Apache-2.0
// How flent-sizes shows the bytes a library hands back: as a quoted text that
// a terminal cannot misread, and as text for a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace flent::tools {

// Double-quoted; printable ASCII stays, `"` and `\` get a backslash, tab, line
// feed and carriage return become \t \n \r, every other byte \xHH.
std::string QuoteText(std::string_view bytes);

// Valid UTF-8 for any bytes: valid UTF-8 sequences stay as they are, and every
// byte that is not part of one stands for the character U+00HH (the byte read
// as Latin-1), so that a JSON string can carry every byte.
std::string LosslessUtf8(std::string_view bytes);

}  // namespace flent::tools
