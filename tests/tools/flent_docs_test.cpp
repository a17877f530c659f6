// SPDX-License-Identifier: Apache-2.0
// The manual page and the bash completion against the program: every
// subcommand `flent --help` lists has a section in the page and an entry in
// the completion, and the options each section describes and each entry
// completes are exactly those `flent SUB --help` lists.

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/flent_fixtures.h"

namespace flent::test {
namespace {

using Names = std::set<std::string>;

std::string DocFile(const char* name) {
    return ReadAll(ExamplesDir().parent_path() / "tools" / "flent" / "doc" / name);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of a help text's section (after "Title:", up to a blank line).
std::vector<std::string> Section(const std::string& help, const std::string& title) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : Lines(help)) {
        if (line == title + ":") {
            in = true;
        } else if (in && line.empty()) {
            break;
        } else if (in) {
            out.push_back(line);
        }
    }
    return out;
}

Names Subcommands() {
    Names names;
    for (const std::string& line : Section(Flent({"--help"}).out, "Subcommands")) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        names.insert(name);
    }
    return names;
}

// "-o,--output TEXT ..." gives -o and --output.
Names HelpOptions(const std::string& sub) {
    const Outcome o = Flent({sub, "--help"});
    EXPECT_EQ(o.status, 0) << sub;
    Names names;
    for (const std::string& line : Section(o.out, "Options")) {
        if (line.rfind("  -", 0) != 0) continue;  // a wrapped description
        std::istringstream words(line);
        std::string first;
        words >> first;
        std::istringstream parts(first);
        for (std::string name; std::getline(parts, name, ',');)
            names.insert(name);
    }
    return names;
}

// The page's section for `sub`, its escaped minus signs as plain ones.
std::string PageSection(const std::string& page, const std::string& sub) {
    const std::string head = ".SS \"flent " + sub + " ";
    const size_t start = page.find(head);
    if (start == std::string::npos) return {};
    size_t end = page.find("\n.S", start + head.size());
    std::string s = page.substr(start, end == std::string::npos ? end : end - start);
    return std::regex_replace(s, std::regex(R"(\\-)"), "-");
}

// The options a section describes: the first words of its .TP items.
Names PageOptions(const std::string& section) {
    Names names;
    const std::vector<std::string> lines = Lines(section);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP") continue;
        std::istringstream words(lines[i + 1]);
        std::string macro;
        words >> macro;
        for (std::string w; words >> w;) {
            if (w.rfind("-", 0) == 0) names.insert(w);
        }
    }
    return names;
}

TEST(FlentDocs, ThePageDescribesEveryOptionOfEverySubcommand) {
    const std::string page = DocFile("flent.1");
    ASSERT_FALSE(page.empty());
    const Names subs = Subcommands();
    ASSERT_GE(subs.size(), 8u);
    Names sections;
    for (const std::string& line : Lines(page)) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"re(\.SS "flent (\S+) .*")re")))
            sections.insert(m[1]);
    }
    EXPECT_EQ(sections, subs);
    for (const std::string& sub : subs) {
        SCOPED_TRACE(sub);
        Names wanted = HelpOptions(sub);
        // Help is described once for all subcommands.
        EXPECT_EQ(wanted.erase("-h") + wanted.erase("--help"), 2u);
        EXPECT_EQ(PageOptions(PageSection(page, sub)), wanted);
    }
}

TEST(FlentDocs, TheCompletionOffersEveryOptionOfEverySubcommand) {
    const std::string script = DocFile("flent.bash");
    ASSERT_FALSE(script.empty());
    const Names subs = Subcommands();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(script, m, std::regex(R"re(subcommands="([^"]*)")re")));
    Names listed;
    std::istringstream words(m[1].str());
    for (std::string w; words >> w;)
        listed.insert(w);
    EXPECT_EQ(listed, subs);
    for (const std::string& sub : subs) {
        SCOPED_TRACE(sub);
        ASSERT_TRUE(
            std::regex_search(script, m, std::regex("\n *" + sub + R"re(\) opts="([^"]*)")re")));
        Names offered;
        std::istringstream opts(m[1].str());
        for (std::string w; opts >> w;)
            offered.insert(w);
        EXPECT_EQ(offered, HelpOptions(sub));
    }
}

}  // namespace
}  // namespace flent::test
