// SPDX-License-Identifier: Apache-2.0
// Entry paths, as `dump --path`, `json --path`, `get` and `diff` write and
// read them: the tags from the root down, each after a slash. "/" is the root
// itself, "/989/971" the child with tag 971 of the root's child with tag 989.
// A list member is its list's step with the member's index from 0 in
// brackets: "/6[2]" is the third member of the list with tag 6, and
// "/6[2]/5" that member's child with tag 5. Where a block holds several
// children with one tag (a damaged file), a step names the first of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entries/entry.h"

namespace flent::tool {

struct EntryStep {
    uint32_t tag = 0;
    std::optional<uint32_t> member;  // the index of a list member
};
using EntryPath = std::vector<EntryStep>;

// Reads a path; false with `problem` saying what is wrong with it.
bool ParseEntryPath(std::string_view text, EntryPath* path, std::string* problem);

// The text of a path ("/" for the root).
std::string EntryPathText(const EntryPath& path);

// The entry at `path` below `root`; null with `problem` naming the first step
// that leads nowhere and why ("/989 has no child with tag 5").
const FLENT* FindEntry(const FLENT_BLK& root, const EntryPath& path, std::string* problem);

}  // namespace flent::tool
