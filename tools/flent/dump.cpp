// SPDX-License-Identifier: Apache-2.0
// Line forms:
//   TAG block [name="..."] [number=N] [user[S]=V]... children=N
//   TAG list members=N          (its member blocks follow, one level deeper)
//   TAG int16|int32|float|double count=N: E E E ...
//   TAG string|blob length=N: "..."   (a blob without data: reserved)
#include "tools/flent/dump.h"

#include <string_view>

#include "tools/flent/kinds.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {
namespace {

std::string Element(int16_t v) {
    return std::to_string(v);
}
std::string Element(int32_t v) {
    return std::to_string(v);
}
std::string Element(float v) {
    return ValueText(v);
}
std::string Element(double v) {
    return ValueText(v);
}

// Prints at most o.elements values, with the full count before them: 20 values at the default of 8
// give count=20:, eight values and then an ellipsis. Without data no value is printed.
template <class A>
void Elements(const A& a, const DumpOptions& o, std::string& out) {
    out += " count=" + std::to_string(a.count) + ":";
    const uint32_t shown = a.count < o.elements ? a.count : o.elements;
    for (uint32_t i = 0; i < shown && a.data != nullptr; ++i)
        out += " " + Element(a.data[i]);
    if (shown < a.count) out += " ...";
}

size_t Count(const FLENT* first) {
    size_t n = 0;
    for (const FLENT* e = first; e != nullptr; e = e->next)
        ++n;
    return n;
}

// Writes the entry's line and then, for a block or list, calls itself for each child one level
// deeper. Levels start at 1; a level of 0 would wrap the indent computed below.
void Line(const FLENT& entry, uint32_t level, const DumpOptions& o, std::string& out) {
    // An entry below the depth limit is left out with everything under it, yet its parent's line
    // still counts it: depth 1 prints the root alone with its full children count.
    if (o.depth != 0 && level > o.depth) return;
    out.append(2 * static_cast<size_t>(level - 1), ' ');
    out += std::to_string(entry.tag);
    out += ' ';
    out += KindName(entry.kind);
    switch (entry.kind) {
        case KIND_BLK: {
            const auto& b = static_cast<const FLENT_BLK&>(entry);
            // The name goes by its stored length, not by a closing zero, so zero bytes inside it
            // reach EscapeBytes.
            if (b.nameLength != 0 && b.name != nullptr)
                out += " name=\"" + EscapeBytes(std::string_view(b.name, b.nameLength)) + "\"";
            if (b.blockNumber != 0) out += " number=" + std::to_string(b.blockNumber);
            for (int s = 0; s < 8; ++s) {
                if (b.userBytes[s] != 0)
                    out += " user[" + std::to_string(s) + "]=" + std::to_string(b.userBytes[s]);
            }
            // The line must end here, before the children append theirs. The return then skips the
            // newline that closes the other kinds.
            out += " children=" + std::to_string(Count(b.first)) + "\n";
            for (const FLENT* c = b.first; c != nullptr; c = c->next)
                Line(*c, level + 1, o, out);
            return;
        }
        case KIND_BLK_LST: {
            const auto& l = static_cast<const FLENT_BLK_LST&>(entry);
            out += " members=" + std::to_string(Count(l.first)) + "\n";
            for (const FLENT* m = l.first; m != nullptr; m = m->next)
                Line(*m, level + 1, o, out);
            return;
        }
        case KIND_INT:
            Elements(static_cast<const FLENT_INT&>(entry), o, out);
            break;
        case KIND_LNG:
            Elements(static_cast<const FLENT_LNG&>(entry), o, out);
            break;
        case KIND_FLT:
            Elements(static_cast<const FLENT_FLT&>(entry), o, out);
            break;
        case KIND_DBL:
            Elements(static_cast<const FLENT_DBL&>(entry), o, out);
            break;
        case KIND_STR:
        case KIND_BSTR: {
            const auto& s = static_cast<const FLENT_STR&>(entry);
            out += " length=" + std::to_string(s.length) + ":";
            // A length without data has no bytes to read and is only marked. No data and length 0
            // falls to the other branch and prints as an empty string.
            if (s.data == nullptr && s.length != 0) {
                out += " reserved";
            } else {
                const std::string_view bytes(s.data != nullptr ? s.data : "", s.length);
                // The cut is made on the raw bytes before escaping, so no escape is cut in half,
                // though the printed text can be longer than o.bytes characters.
                out += " \"" + EscapeBytes(bytes.substr(0, o.bytes)) + "\"";
                if (bytes.size() > o.bytes) out += " ...";
            }
            break;
        }
        default:
            break;
    }
    out += '\n';
}

}  // namespace

void DumpTree(const FLENT& top, const DumpOptions& options, std::string& out) {
    Line(top, 1, options, out);
}

}  // namespace flent::tool
