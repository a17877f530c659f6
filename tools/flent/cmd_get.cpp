// SPDX-License-Identifier: Apache-2.0
// flent get: one entry's value, for scripts. A string or blob gives its bytes
// exactly as stored, with nothing added; an array its elements, one per line,
// in dump's forms. With --json: the elements as a JSON array (floats and
// doubles as the document writes them), the bytes as a JSON string when they
// are clean text, else {"base64": "..."}; a blob that only reserves bytes is
// null. A block or a list holds entries, not a value: that is refused.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "platform/file_output.h"
#include "tools/flent/commands.h"
#include "tools/flent/kinds.h"
#include "tools/flent/report.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {
namespace {

std::string Plain(int16_t v) {
    return std::to_string(v);
}
std::string Plain(int32_t v) {
    return std::to_string(v);
}
std::string Plain(float v) {
    return ValueText(v);
}
std::string Plain(double v) {
    return ValueText(v);
}

std::string Json(int16_t v) {
    return std::to_string(v);
}
std::string Json(int32_t v) {
    return std::to_string(v);
}
template <class F>
std::string JsonFloat(F v) {
    const std::string d = JsonDecimal(v);
    return d.empty() ? "\"" + BitPattern(v) + "\"" : d;
}
std::string Json(float v) {
    return JsonFloat(v);
}
std::string Json(double v) {
    return JsonFloat(v);
}

template <class A>
std::string Elements(const A& a, bool json) {
    std::string s = json ? "[" : "";
    for (uint32_t i = 0; i < a.count && a.data != nullptr; ++i) {
        if (json) {
            if (i != 0) s += ", ";
            s += Json(a.data[i]);
        } else {
            s += Plain(a.data[i]) + "\n";
        }
    }
    if (json) s += "]\n";
    return s;
}

std::string JsonString(std::string_view clean) {
    return nlohmann::json(std::string(clean)).dump();
}

}  // namespace

int RunGet(const std::string& file, const EntryPath& path, bool json, ReadMode mode) {
    // Only the payload of the entry asked for is kept.
    Shown shown;
    shown.path = &path;
    const StreamRead read = ReadStreamFile(file, mode, {}, Keep::Tree, shown);
    if (!read.readable) {
        ComplainUnreadable(file, read);
        return EXIT_FILE;
    }
    const FLENT* e = FindOrComplain(file, read, path);
    if (e == nullptr) return EXIT_FILE;
    // A blob's bytes must arrive as stored, line feeds too.
    platform::BinaryStandardOutput();
    std::string out;
    switch (e->kind) {
        case KIND_INT:
            out = Elements(static_cast<const FLENT_INT&>(*e), json);
            break;
        case KIND_LNG:
            out = Elements(static_cast<const FLENT_LNG&>(*e), json);
            break;
        case KIND_FLT:
            out = Elements(static_cast<const FLENT_FLT&>(*e), json);
            break;
        case KIND_DBL:
            out = Elements(static_cast<const FLENT_DBL&>(*e), json);
            break;
        case KIND_STR:
        case KIND_BSTR: {
            const auto& s = static_cast<const FLENT_STR&>(*e);
            const bool reserved = s.data == nullptr && s.length != 0;
            const std::string_view bytes(s.data != nullptr ? s.data : "", reserved ? 0 : s.length);
            if (!json) {
                out = std::string(bytes);
            } else if (reserved) {
                out = "null\n";
            } else if (IsCleanText(bytes)) {
                out = JsonString(bytes) + "\n";
            } else {
                out = "{\"base64\": \"" + Base64Encode(bytes) + "\"}\n";
            }
            break;
        }
        default:
            Complain(file, EntryPathText(path) + " is a " + KindName(e->kind) +
                               ", which holds entries, not a value (see dump --path or "
                               "json --path)");
            return EXIT_FILE;
    }
    Out(out);
    NoteDamage(file, read);
    return ReadStatus(read);
}

}  // namespace flent::tool
