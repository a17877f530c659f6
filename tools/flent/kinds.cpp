// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/kinds.h"

namespace flent::tool {

// Any code outside the eight cases still gives a printable literal, so the result is never null
// and needs no freeing.
const char* KindName(FLENT_KIND kind) {
    switch (kind) {
        case KIND_BLK:
            return "block";
        case KIND_BLK_LST:
            return "list";
        case KIND_INT:
            return "int16";
        case KIND_LNG:
            return "int32";
        case KIND_FLT:
            return "float";
        case KIND_DBL:
            return "double";
        case KIND_STR:
            return "string";
        case KIND_BSTR:
            return "blob";
        default:
            return "unknown";
    }
}

// Searches ENTRY_KINDS through KindName, so one spelling serves both directions. "unknown" is
// refused because no listed kind yields it, and *kind is left as it was on false.
bool KindFromName(std::string_view name, FLENT_KIND* kind) {
    for (const FLENT_KIND k : ENTRY_KINDS) {
        if (name == KindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

}  // namespace flent::tool
