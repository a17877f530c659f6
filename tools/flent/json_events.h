// SPDX-License-Identifier: Apache-2.0
// The quick way from a JSON document to a stream: entries are made while the
// document is read, event by event, and arrays' elements go straight into the
// entries' storage, so no value tree of the whole document is ever held.
//
// It takes a document only when the checking path of json_tree.h would take
// it and build the same tree. Anything else it declines: JSON that is not
// valid or does not fit the schema, a key given twice, elements that come
// before their entry's kind, or storage that cannot be had. The caller then
// runs the checking path, which says why (or builds the tree its way).
#pragma once

#include <istream>

#include "tools/flent/json_tree.h"

namespace flent::tool {

// True with `built` filled; false with `built` left as it was.
bool BuildFromJsonEvents(std::istream& input, BuiltStream* built);

}  // namespace flent::tool
