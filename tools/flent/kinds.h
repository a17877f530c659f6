// SPDX-License-Identifier: Apache-2.0
// The names the flent command gives the entry kinds, in its text output and
// in its JSON documents.
#pragma once

#include <string_view>

#include "entries/entry.h"

namespace flent::tool {

// "block", "list", "int16", "int32", "float", "double", "string", "blob";
// "unknown" for any other code.
const char* KindName(FLENT_KIND kind);
// The kind named `name`; false for a name that is not one of the above.
bool KindFromName(std::string_view name, FLENT_KIND* kind);

// Every kind an entry can have, in the order the command lists them.
constexpr FLENT_KIND ENTRY_KINDS[] = {KIND_BLK, KIND_BLK_LST, KIND_INT, KIND_LNG,
                                      KIND_FLT, KIND_DBL,     KIND_STR, KIND_BSTR};

}  // namespace flent::tool
