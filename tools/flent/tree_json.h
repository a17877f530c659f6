// SPDX-License-Identifier: Apache-2.0
// `flent json`: a stream's header and its whole tree as one JSON document,
// lossless, in the schema the README describes:
//
//   {"variant": 0|1|2, "header_words": [W1, W2, KEY, W4, W5, W6], "root": BLOCK}
//   block:  {"tag", "kind": "block", ["name" | "name_base64"], ["number"],
//            ["user_bytes": {"SLOT": VALUE}], "children": [ENTRY...]}
//   list:   {"tag", "kind": "list", "members": [MEMBER...]}, a member being a
//            block object without "tag" and "kind" (it has the list's tag)
//   arrays: {"tag", "kind": "int16"|"int32"|"float"|"double", "count",
//            "elements": [...]}; a float or double that no decimal carries
//            (NaN, infinity, -0) is the string of its bit pattern "0x...".
//   bytes:  {"tag", "kind": "string"|"blob", "length", "text" | "base64"};
//            a blob with neither holds no data and reserves `length` bytes.
// `flent build` also takes an array without "count" and a string or blob
// with bytes but without "length": they are the number of elements or bytes.
#pragma once

#include "entries/entry.h"
#include "tools/flent/stream_file.h"
#include "tools/flent/text_sink.h"

namespace flent::tool {

void WriteStreamJson(const StreamHeader& header, const FLENT_BLK& root, TextSink& out);

// One entry and everything below it, as the entry object the document holds
// for it (a list member as a block, with its list's tag), and a line feed.
void WriteEntryJson(const FLENT& entry, TextSink& out);

}  // namespace flent::tool
