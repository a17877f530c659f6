// SPDX-License-Identifier: Apache-2.0
// `flent build`: a tree and stream header from a JSON document in the schema
// of tree_json.h. Every value is checked before anything is written: a tag
// above 1023, a count or length that does not match, an unknown kind or
// field, a user-byte slot above 7, a name over 1023 bytes, a number out of
// its range or blocks nested deeper than the reader accepts are refused with
// the JSON path of the offending value and its place in the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/flent/json_input.h"
#include "tools/flent/json_schema.h"
#include "tools/flent/stream_file.h"

namespace flent::tool {

// One step of a JSON path: an object key or an array index.
struct PathStep {
    bool isIndex = false;
    size_t index = 0;
    std::string key;
};
using JsonPath = std::vector<PathStep>;

// "$.root.children[3].tag"; keys that are not plain names in brackets.
std::string PathText(const JsonPath& path);

struct JsonProblem {
    bool outOfMemory = false;  // the tree could not be built, not the input's fault
    JsonPath path;
    std::string message;
    // Where the offending value starts in the input.
    size_t line = 0, column = 0;
};

struct BuiltStream {
    StreamHeader header;
    RootBlock root;
};

// Parses and checks the document read from `input`; false with `problem`
// filled when it is not valid JSON or does not fit the schema, holds a zero
// byte, or has anything but white space after it (false with `problem`
// untouched when the input could not be read: input.readFailed()). A
// document the quick builder declines is read from `input` a second time,
// from its start, and the bytes of that read place a refused value: nothing
// is read beyond what the reader took, and the path is opened only once.
bool StreamFromJson(JsonInput& input, BuiltStream* built, JsonProblem* problem);

}  // namespace flent::tool
