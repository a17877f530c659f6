// How flent-sizes shows the bytes a library hands back: as a quoted text that
// a terminal cannot misread, and as a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace flent::tools {

// Double-quoted; printable ASCII stays, `"` and `\` get a backslash, tab, line
// feed and carriage return become \t \n \r, every other byte \xHH.
std::string QuoteText(std::string_view bytes);

// A JSON string literal. Valid UTF-8 stays as it is; control characters, `"`
// and `\` are escaped; every byte that is not part of a valid UTF-8 sequence
// becomes \u00HH (the byte read as Latin-1), so any input yields valid JSON.
std::string JsonString(std::string_view bytes);

}  // namespace flent::tools
