// SPDX-License-Identifier: Apache-2.0
#include "tools/flent/entry_path.h"

#include "tools/flent/kinds.h"

namespace flent::tool {
namespace {

// Decimal digits at `text[*i]`, at most `max`; false for none or too many.
bool Number(std::string_view text, size_t* i, uint32_t max, uint32_t* value) {
    const size_t first = *i;
    uint64_t v = 0;
    while (*i < text.size() && text[*i] >= '0' && text[*i] <= '9') {
        v = v * 10 + static_cast<uint64_t>(text[*i] - '0');
        // Checked after every digit, so v is at most max before the next multiplication and 64
        // bits cannot overflow. With max 1023, "1024" passes at 102 and fails at the 4.
        if (v > max) return false;
        ++*i;
    }
    *value = static_cast<uint32_t>(v);
    // An index that has not moved means no digit was there, which is refused although the value
    // was set to 0.
    return *i != first;
}

}  // namespace

// Each pass of the loop reads one step: "/6[2]/5" gives tag 6 with member 2, then tag 5. On
// failure the steps read so far stay in the path, so it is usable only after true.
bool ParseEntryPath(std::string_view text, EntryPath* path, std::string* problem) {
    path->clear();
    const std::string bad = "bad entry path \"" + std::string(text) + "\": ";
    if (text.empty() || text[0] != '/') {
        *problem = bad + "it starts with / (the root)";
        return false;
    }
    // The root needs its own case because the loop wants a tag after each slash, which is also why
    // "/6/" is refused.
    if (text == "/") return true;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '/') {
            *problem = bad + "a tag ends at a / or a [";
            return false;
        }
        ++i;
        EntryStep step;
        if (!Number(text, &i, 1023, &step.tag)) {
            *problem = bad + "each / is followed by a tag from 0 to 1023";
            return false;
        }
        if (i < text.size() && text[i] == '[') {
            ++i;
            uint32_t m = 0;
            // The end of the text is tested before the bracket is looked at, so "/6[2" gives the
            // message and no read past the end.
            if (!Number(text, &i, 0xFFFFFFFFu, &m) || i >= text.size() || text[i] != ']') {
                *problem = bad + "a member index is a number in brackets, such as [0]";
                return false;
            }
            ++i;
            step.member = m;
        }
        path->push_back(step);
    }
    return true;
}

std::string EntryPathText(const EntryPath& path) {
    if (path.empty()) return "/";
    std::string s;
    for (const EntryStep& step : path) {
        s += "/" + std::to_string(step.tag);
        if (step.member) s += "[" + std::to_string(*step.member) + "]";
    }
    return s;
}

// Walks down one step at a time; walked holds the steps already taken and serves only the
// messages. The entry returned stays part of the tree, and an empty path gives the root.
const FLENT* FindEntry(const FLENT_BLK& root, const EntryPath& path, std::string* problem) {
    const FLENT* at = &root;
    EntryPath walked;
    for (const EntryStep& step : path) {
        const std::string here = EntryPathText(walked);
        // Only a block can be stepped into. A list named without an index stops here at the next
        // step, so "/6/5" fails where "/6[0]/5" can go on; "/6" alone returns the list itself.
        if (at->kind != KIND_BLK) {
            *problem = here + " is a " + KindName(at->kind) + ", which holds no entries";
            return nullptr;
        }
        const FLENT* child = static_cast<const FLENT_BLK*>(at)->first;
        while (child != nullptr && child->tag != step.tag)
            child = child->next;
        if (child == nullptr) {
            *problem = here + " has no child with tag " + std::to_string(step.tag);
            return nullptr;
        }
        // Added without its index, so that the messages about a wrong index name the list itself.
        // The index is filled in once the member is found.
        walked.push_back({step.tag, {}});
        if (step.member) {
            if (child->kind != KIND_BLK_LST) {
                *problem = EntryPathText(walked) + " is a " + KindName(child->kind) +
                           ", not a list: it has no members";
                return nullptr;
            }
            uint32_t n = 0;
            const FLENT* m = static_cast<const FLENT_BLK_LST*>(child)->first;
            for (; m != nullptr && n < *step.member; m = m->next)
                ++n;
            if (m == nullptr) {
                uint32_t count = 0;
                for (const FLENT* c = static_cast<const FLENT_BLK_LST*>(child)->first; c != nullptr;
                     c = c->next)
                    ++count;
                *problem = "the list " + EntryPathText(walked) + " has " + std::to_string(count) +
                           (count == 1 ? " member" : " members");
                return nullptr;
            }
            walked.back().member = step.member;
            child = m;
        }
        at = child;
    }
    return at;
}

}  // namespace flent::tool
