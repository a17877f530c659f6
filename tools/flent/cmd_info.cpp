// SPDX-License-Identifier: Apache-2.0
// flent info: what a file's header says, what its tree holds, how large the
// tree is in each layout variant and what the sizes-table exports answer.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "tools/flent/commands.h"
#include "tools/flent/diagnostic_form.h"
#include "tools/flent/findings.h"
#include "tools/flent/kinds.h"
#include "tools/flent/report.h"
#include "tools/flent/sizes_answer.h"
#include "tools/flent/stream_write.h"
#include "tools/flent/text_forms.h"
#include "tools/flent/tree_stats.h"

namespace flent::tool {
namespace {

using ojson = nlohmann::ordered_json;

// Null tells a tree without such an entry from one whose largest entry has size 0.
ojson Largest(const LargestEntry& e) {
    if (!e.found) return nullptr;
    return ojson{{"tag", e.tag}, {"kind", KindName(e.kind)}, {"size", e.size}};
}

// `unit` is passed in the singular and gets its "s" here: 1 gives "1 element", 0 gives "0
// elements".
std::string LargestText(const LargestEntry& e, const char* unit) {
    if (!e.found) return "none";
    return std::string(KindName(e.kind)) + " " + std::to_string(e.tag) + ", " +
           std::to_string(e.size) + " " + unit + (e.size == 1 ? "" : "s");
}

}  // namespace

int RunInfo(const std::string& file, bool json, ReadMode mode, bool strict) {
    // These three live outside the callback that fills them because the report is written after
    // the read has returned.
    TreeStats stats;
    uint64_t sizes[3] = {0, 0, 0};
    SizesAnswer answer;
    // The tree's figures first, then the exports' question of the same open
    // file: the path is opened once, and a file replaced meanwhile cannot
    // give the two halves of the report from two different files.
    StreamRead read = ReadStreamFile(file, mode, [&](StreamRead& r, FILE* f) {
        // Both figures need the tree, so they are taken before the reset below. From then on
        // `read.root` is null, and nothing after the read may touch the tree.
        stats = CollectStats(*r.root);
        for (uint16_t v = 0; v < 3; ++v)
            sizes[v] = StreamSize(*r.root, v);
        // The exports read with a tree of their own; ours is done.
        r.root.reset();
        answer = AskSizes(f);
    });
    // Comes before the report and the exit status, so that both rest on the read as strict mode
    // leaves it.
    if (strict) MakeStrict(read);
    if (!read.readable) {
        ComplainUnreadable(file, read);
        return EXIT_FILE;
    }

    if (json) {
        ojson doc;
        // The JSON library's dump throws on strings that are not valid UTF-8, so the path and the
        // texts of the sizes table go through ToDisplayUtf8 first. The plain report prints the
        // path as given.
        doc["file"] = ToDisplayUtf8(file);
        doc["magic"] = read.magic;
        doc["variant"] = read.header.variant;
        doc["header_words"] = ojson::array();
        for (const uint32_t w : read.header.words)
            doc["header_words"].push_back(w);
        doc["key"] = read.header.Key();
        ojson entries = ojson::object();
        // Both forms of the report walk ENTRY_KINDS, so they list the same kinds in the same
        // order, those with a count of 0 included.
        for (const FLENT_KIND k : ENTRY_KINDS)
            entries[KindName(k)] = stats.perKind[k];
        doc["entries"] = entries;
        doc["depth"] = stats.depth;
        doc["largest_array"] = Largest(stats.largestArray);
        doc["largest_string"] = Largest(stats.largestString);
        doc["max_severity"] = read.maxSeverity;
        // A count of all diagnostics, whereas "findings" holds the objects of those that IsFinding
        // accepts. The two numbers need not agree.
        doc["diagnostics"] = read.diagnostics.size();
        doc["findings"] = ojson::array();
        for (const Diagnostic& d : read.diagnostics)
            if (IsFinding(d.code)) doc["findings"].push_back(DiagnosticJson(d));
        // The keys are the variant numbers as strings, which makes this an object and not an
        // array.
        doc["stream_size"] = {{"0", sizes[0]}, {"1", sizes[1]}, {"2", sizes[2]}};
        doc["sizes_table"] = {{"length", answer.length},
                              {"text", ToDisplayUtf8(answer.text)},
                              {"data_length", answer.dataLength},
                              {"data", ToDisplayUtf8(answer.data)}};
        Out(doc.dump(2) + "\n");
    } else {
        std::string out;
        out += "file: " + file + "\n";
        out += "magic: " + Hex32(read.magic) + " (variant " + std::to_string(read.header.variant) +
               ")\n";
        out += "header words:";
        for (const uint32_t w : read.header.words)
            out += " " + std::to_string(w);
        out += "\nkey: " + Hex32(read.header.Key()) + "\n";
        out += "entries:";
        bool first = true;
        for (const FLENT_KIND k : ENTRY_KINDS) {
            out += (first ? " " : ", ") + std::to_string(stats.perKind[k]) + " " + KindName(k);
            first = false;
        }
        out += "\ndepth: " + std::to_string(stats.depth) + "\n";
        out += "largest array: " + LargestText(stats.largestArray, "element") + "\n";
        out += "largest string: " + LargestText(stats.largestString, "byte") + "\n";
        out += "diagnostics: " + std::to_string(read.diagnostics.size()) + ", highest severity " +
               std::to_string(read.maxSeverity) + "\n";
        // The word "finding" goes where flent check passes the file name, since the report has
        // already named the file in its first line.
        for (const Diagnostic& d : read.diagnostics)
            if (IsFinding(d.code)) out += DiagnosticLine("finding", d) + "\n";
        out += "stream size: " + std::to_string(sizes[0]) + " (variant 0), " +
               std::to_string(sizes[1]) + " (variant 1), " + std::to_string(sizes[2]) +
               " (variant 2)\n";
        out += "sizes table: length " + std::to_string(answer.length) + ", text \"" +
               EscapeBytes(answer.text) + "\"; data length " + std::to_string(answer.dataLength) +
               ", data \"" + EscapeBytes(answer.data) + "\"\n";
        Out(out);
    }
    // The report is handed to Out before any damage is noted, and a damaged but readable file
    // still gets its full report; the damage then shows in the status.
    NoteDamage(file, read);
    return ReadStatus(read);
}

}  // namespace flent::tool
