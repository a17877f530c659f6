// SPDX-License-Identifier: Apache-2.0
// Offers generated member blocks one by one to a distinct list and to the
// plain rule (compare the new member with every member kept so far), and
// checks that both keep and drop the same members. The fuzz target and its
// replay in CI share it.
//
// The bytes drive a small generator. Members share few tags, values, names
// and user bytes, so that they often equal one another; a member can be a
// copy of an earlier one cut to its first children, extended by more, with
// one child or one header field changed. Children are every kind of entry:
// integers, longs, floats and doubles with 0, -0, NaN and 1, strings and
// blobs (also blobs that only reserve room), nested blocks and nested lists.
// Sixteen filler members that equal nothing else come first, so the list
// uses its index from the first generated member on; an input may also make
// one of the list's allocations fail. The list counts its comparing as a
// read does, under the default limit, which no input may reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flent::fuzz {

// Every disagreement found, described; empty when the list decided as the
// plain rule does for every member and nothing leaked.
std::vector<std::string> CheckDistinctList(const uint8_t* data, size_t size);

}  // namespace flent::fuzz
