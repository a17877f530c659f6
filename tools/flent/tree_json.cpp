// SPDX-License-Identifier: Apache-2.0
// Written piece by piece rather than built as a JSON value first, so that a
// large tree costs no second copy in memory; every string goes through the
// JSON library's own escaping.
#include "tools/flent/tree_json.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "tools/flent/json_schema.h"
#include "tools/flent/kinds.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {
namespace {

// Writes a stream's header and tree, or a single entry, as JSON text straight into a TextSink.
// Entry writes the tag and kind, then picks the rest by kind: BlockFields for blocks and list
// members, Array for numbers, Bytes for strings and blobs. BlockFields calls Entry again for its
// children, so the recursion is as deep as the tree. Nothing here reports a failed write; the sink
// remembers it for its owner to ask.
std::string Quoted(std::string_view clean) {
    return nlohmann::json(std::string(clean)).dump();
}

void Indent(TextSink& out, uint32_t level) {
    out << std::string(2 * static_cast<size_t>(level), ' ');
}

// A byte run as "text" when it reads as clean UTF-8, else as "base64".
void Bytes(TextSink& out, std::string_view textKey, std::string_view base64Key,
           std::string_view bytes) {
    // The check has to come before Quoted: the JSON library's dump throws on invalid UTF-8 by
    // default.
    if (IsCleanText(bytes)) {
        out << "\"" << textKey << "\": " << Quoted(bytes);
    } else {
        // The base64 alphabet has no character that JSON escapes, so plain quotes are enough.
        out << "\"" << base64Key << "\": \"" << Base64Encode(bytes) << "\"";
    }
}

void Element(TextSink& out, int16_t v) {
    out << std::to_string(v);
}
void Element(TextSink& out, int32_t v) {
    out << std::to_string(v);
}
template <class F>
void FloatElement(TextSink& out, F v) {
    // An empty result means no decimal carries the value: 1.5f is written as 1.5, but infinity as
    // the string "0x7F800000".
    const std::string d = JsonDecimal(v);
    if (!d.empty()) {
        out << d;
    } else {
        out << "\"" << BitPattern(v) << "\"";
    }
}
void Element(TextSink& out, float v) {
    FloatElement(out, v);
}
void Element(TextSink& out, double v) {
    FloatElement(out, v);
}

template <class A>
void Array(TextSink& out, const A& a) {
    out << ", \"" << KEY_COUNT << "\": " << std::to_string(a.count) << ", \"" << KEY_ELEMENTS
        << "\": [";
    for (uint32_t i = 0; i < a.count; ++i) {
        if (i != 0) out << ", ";
        // An array may have a count but no data. Zeros stand in for its elements so that the list
        // still matches the count: a count of 3 gives [0, 0, 0].
        if (a.data != nullptr) {
            Element(out, a.data[i]);
        } else {
            out << "0";
        }
    }
    out << "]";
}

// Declared ahead because BlockFields and Entry call each other.
void Entry(TextSink& out, const FLENT& entry, uint32_t level);

// The fields of a block after its tag and kind (a list member has only these).
void BlockFields(TextSink& out, const FLENT_BLK& b, uint32_t level, bool first) {
    // Puts the comma before a field instead of after it, since the fields below are optional.
    // `first` is true for a list member, whose object has nothing in it yet, and false after Entry
    // has written tag and kind.
    const auto sep = [&] {
        if (!first) out << ", ";
        first = false;
    };
    if (b.nameLength != 0 && b.name != nullptr) {
        sep();
        Bytes(out, KEY_NAME, KEY_NAME_BASE64, std::string_view(b.name, b.nameLength));
    }
    // Zero is left out, so a missing number stands for 0.
    if (b.blockNumber != 0) {
        sep();
        out << "\"" << KEY_NUMBER << "\": " << std::to_string(b.blockNumber);
    }
    bool anyUserByte = false;
    for (const uint8_t u : b.userBytes)
        anyUserByte = anyUserByte || u != 0;
    if (anyUserByte) {
        sep();
        out << "\"" << KEY_USER_BYTES << "\": {";
        bool firstSlot = true;
        // Writes the nonzero slots under their index: a 5 in slot 1 and a 9 in slot 7 give {"1":
        // 5, "7": 9}.
        for (int s = 0; s < 8; ++s) {
            if (b.userBytes[s] == 0) continue;
            if (!firstSlot) out << ", ";
            firstSlot = false;
            out << "\"" << std::to_string(s) << "\": " << std::to_string(b.userBytes[s]);
        }
        out << "}";
    }
    // The children array is written even when empty, then as [] on the same line.
    sep();
    out << "\"" << KEY_CHILDREN << "\": [";
    if (b.first == nullptr) {
        out << "]";
        return;
    }
    for (const FLENT* c = b.first; c != nullptr; c = c->next) {
        out << "\n";
        Indent(out, level + 1);
        Entry(out, *c, level + 1);
        // Looks ahead for a sibling, because JSON allows no comma after the last element.
        if (c->next != nullptr) out << ",";
    }
    out << "\n";
    Indent(out, level);
    out << "]";
}

// `level` is the indentation of the line the entry starts on. The caller has already written that
// indentation; here it places nested lines at level + 1 and the closing bracket back at level.
void Entry(TextSink& out, const FLENT& entry, uint32_t level) {
    out << "{\"" << KEY_TAG << "\": " << std::to_string(entry.tag) << ", \"" << KEY_KIND << "\": \""
        << KindName(entry.kind) << "\"";
    switch (entry.kind) {
        case KIND_BLK:
            BlockFields(out, static_cast<const FLENT_BLK&>(entry), level, false);
            break;
        case KIND_BLK_LST: {
            const auto& l = static_cast<const FLENT_BLK_LST&>(entry);
            out << ", \"" << KEY_MEMBERS << "\": [";
            if (l.first == nullptr) {
                out << "]";
                break;
            }
            for (const FLENT* m = l.first; m != nullptr; m = m->next) {
                out << "\n";
                Indent(out, level + 1);
                out << "{";
                // Members are cast without a look at their kind, so a list must hold nothing but
                // blocks. Their tag is left out because it is the list's own.
                BlockFields(out, static_cast<const FLENT_BLK&>(*m), level + 1, true);
                out << "}";
                if (m->next != nullptr) out << ",";
            }
            out << "\n";
            Indent(out, level);
            out << "]";
            break;
        }
        case KIND_INT:
            Array(out, static_cast<const FLENT_INT&>(entry));
            break;
        case KIND_LNG:
            Array(out, static_cast<const FLENT_LNG&>(entry));
            break;
        case KIND_FLT:
            Array(out, static_cast<const FLENT_FLT&>(entry));
            break;
        case KIND_DBL:
            Array(out, static_cast<const FLENT_DBL&>(entry));
            break;
        case KIND_STR:
        case KIND_BSTR: {
            const auto& s = static_cast<const FLENT_STR&>(entry);
            out << ", \"" << KEY_LENGTH << "\": " << std::to_string(s.length);
            // With a length but no data, neither text nor base64 is written, which keeps a
            // reserved run distinct from one filled with zeros.
            if (s.data != nullptr || s.length == 0) {
                out << ", ";
                // The view takes the stored length, so zero bytes inside the data are kept; they
                // fail the clean-text check and send the run to base64.
                Bytes(out, KEY_TEXT, KEY_BASE64,
                      std::string_view(s.data != nullptr ? s.data : "", s.length));
            }
            break;
        }
        // Any other kind gets an object with its tag and kind alone.
        default:
            break;
    }
    out << "}";
}

}  // namespace

void WriteStreamJson(const StreamHeader& header, const FLENT_BLK& root, TextSink& out) {
    // The layout the stream is in: a variant number other than 1 and 2 in the
    // magic word reads, and is written again, as layout 0.
    const uint16_t layout = header.variant == 1 || header.variant == 2 ? header.variant : 0;
    out << "{\n  \"" << KEY_VARIANT << "\": " << std::to_string(layout) << ",\n  \""
        << KEY_HEADER_WORDS << "\": [";
    for (int i = 0; i < 6; ++i) {
        if (i != 0) out << ", ";
        out << std::to_string(header.words[i]);
    }
    out << "],\n  \"" << KEY_ROOT << "\": ";
    // Level 1 matches the two spaces before the root key, so the root's children are indented by
    // four.
    Entry(out, root, 1);
    out << "\n}\n";
}

void WriteEntryJson(const FLENT& entry, TextSink& out) {
    Entry(out, entry, 0);
    out << "\n";
}

}  // namespace flent::tool
