// SPDX-License-Identifier: Apache-2.0
// The names and limits of the JSON schema `flent json` writes and `flent
// build` reads (see tree_json.h), in one place for the writer and both
// readers.
#pragma once

#include <cstdint>

namespace flent::tool {

// The document.
constexpr const char* KEY_VARIANT = "variant";
constexpr const char* KEY_HEADER_WORDS = "header_words";
constexpr const char* KEY_ROOT = "root";
// Every entry.
constexpr const char* KEY_TAG = "tag";
constexpr const char* KEY_KIND = "kind";
// Blocks and list members.
constexpr const char* KEY_NAME = "name";
constexpr const char* KEY_NAME_BASE64 = "name_base64";
constexpr const char* KEY_NUMBER = "number";
constexpr const char* KEY_USER_BYTES = "user_bytes";
constexpr const char* KEY_CHILDREN = "children";
// Lists.
constexpr const char* KEY_MEMBERS = "members";
// Arrays.
constexpr const char* KEY_COUNT = "count";
constexpr const char* KEY_ELEMENTS = "elements";
// Strings and blobs.
constexpr const char* KEY_LENGTH = "length";
constexpr const char* KEY_TEXT = "text";
constexpr const char* KEY_BASE64 = "base64";

// The schema's limits. What the reader can take back: 32-bit lengths below
// 2^28, count words below 2^26 (a double counts four).
constexpr uint32_t MAX_TAG = 1023;
constexpr uint32_t MAX_NAME_BYTES = 1023;
constexpr uint64_t MAX_LENGTH = 0x0FFFFFFF;
constexpr uint64_t MAX_COUNT = 0x3FFFFFF;
constexpr uint64_t MAX_DOUBLES = MAX_COUNT / 4;

}  // namespace flent::tool
