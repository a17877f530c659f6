// SPDX-License-Identifier: Apache-2.0
// `-` for standard input on every subcommand that reads and `-o -` for
// standard output: standard input reads as the same bytes in a file do, the
// sizes table of info included, whether it is a redirected file or a pipe.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/flent_fixtures.h"
#include "tests/tools/posix_fixtures.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A sample cut inside its header word and one with bytes after its root, so
// that the findings are compared too.
std::vector<std::string> Inputs(const TempDir& dir) {
    std::vector<std::string> files;
    for (const fs::path& f : SampleFiles())
        files.push_back(f.string());
    const std::string kind7 = ReadAll(ExamplesDir() / "kind7.flent");
    files.push_back(dir.Write("cut.flent", kind7.substr(0, 45)));
    files.push_back(dir.Write("garbage.flent", kind7 + "tail"));
    files.push_back(dir.Write("short.flent", kind7.substr(0, 20)));
    return files;
}

// Every reading subcommand gives for standard input what it gives for the
// file, but for the name (`-`).
TEST(FlentPipe, StandardInputReadsAsTheFileDoes) {
    const TempDir dir;
    const std::vector<std::vector<std::string>> forms = {
        {"info"},
        {"info", "--json"},
        {"info", "--as-library"},
        {"check"},
        {"check", "--json", "--strict"},
        {"dump"},
        {"json"},
    };
    for (const std::string& file : Inputs(dir)) {
        for (const auto& form : forms) {
            SCOPED_TRACE(file + " " + form[0] + (form.size() > 1 ? " " + form[1] : ""));
            std::vector<std::string> named = form, piped = form;
            named.push_back(file);
            piped.push_back("-");
            const Outcome want = Flent(named);
            const Outcome got = FlentWithInput(piped, file);
            EXPECT_EQ(got.status, want.status);
            const std::string shown =
                form.size() > 1 && form[1] == "--json" ? json(file).dump() : file;
            const std::string dash = form.size() > 1 && form[1] == "--json" ? "\"-\"" : "-";
            EXPECT_EQ(got.out, Replaced(want.out, shown, dash));
            EXPECT_EQ(got.err, Replaced(want.err, file, "-"));
        }
    }
}

// The sizes table, which needs the root's strings passed over by seeks, is
// the file's through a pipe too, and `/dev/stdin` is standard input.
TEST(FlentPipe, APipeGivesTheSizesTableOfTheFile) {
    if (!POSIX_TESTS) GTEST_SKIP() << "pipes through sh need POSIX";
    const TempDir dir;
    for (const fs::path& f : SampleFiles()) {
        SCOPED_TRACE(f.string());
        const Outcome want = Flent({"info", f.string()});
        ASSERT_NE(want.out.find("\nsizes table: "), std::string::npos);
        const std::string tail = want.out.substr(want.out.find('\n'));
        for (const char* name : {"-", "/dev/stdin"}) {
            const std::string out = dir.Path("out");
            const int status =
                Shell("cat " + ShellQuoted(f.string()) + " | " + ShellQuoted(ProgramPath("flent")) +
                      " info " + name + " > " + ShellQuoted(out) + " 2>/dev/null");
            EXPECT_EQ(status, want.status) << name;
            const std::string got = ReadAll(out);
            EXPECT_EQ(got, std::string("file: ") + name + tail);
        }
    }
}

// -o - writes to standard output, byte for byte what -o FILE writes, and
// leaves no file named `-`; build reads its document from standard input.
TEST(FlentPipe, DashOutputIsStandardOutput) {
    const TempDir dir;
    const std::string kind7 = (ExamplesDir() / "kind7.flent").string();
    const std::string v2 = dir.Path("v2.flent");
    ASSERT_EQ(Flent({"convert", kind7, "-o", v2, "--variant", "2"}).status, 0);
    // Bytes, not text lines: standard output is captured in a file.
    const std::string captured = dir.Path("captured");
    const Outcome converted = RunProgram("flent", {"convert", "-", "-o", "-", "--variant", "2"},
                                         dir.path(), captured, kind7);
    EXPECT_EQ(converted.status, 0);
    EXPECT_EQ(ReadAll(captured), ReadAll(v2));

    const std::string doc = dir.Path("kind7.json");
    ASSERT_EQ(Flent({"json", kind7, "-o", doc}).status, 0);
    const Outcome json = FlentWithInput({"json", "-", "-o", "-"}, kind7, dir.path());
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, ReadAll(doc));

    const Outcome built = RunProgram("flent", {"build", "-", "-o", "-"}, dir.path(), captured, doc);
    EXPECT_EQ(built.status, 0);
    EXPECT_EQ(ReadAll(captured), ReadAll(kind7));
    EXPECT_FALSE(fs::exists(dir.path() / "-"));
}

// A document on standard input that does not fit the schema is named with
// its place, as a file is: standard input can be read a second time.
TEST(FlentPipe, ASchemaErrorOnStandardInputHasItsPlace) {
    const TempDir dir;
    const std::string doc =
        dir.Write("bad.json", R"({"root": {"tag": 1024, "kind": "block", "children": []}})");
    const Outcome named = Flent({"build", doc, "-o", dir.Path("x.flent")});
    const Outcome piped = FlentWithInput({"build", "-", "-o", dir.Path("y.flent")}, doc);
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.status, named.status);
    EXPECT_EQ(piped.err, "flent: -: line 1, column 18 ($.root.tag): tag 1024 is above 1023\n");
    EXPECT_EQ(Replaced(named.err, doc, "-"), piped.err);
    if (!POSIX_TESTS) return;
    const std::string err = dir.Path("err");
    EXPECT_EQ(Shell("cat " + ShellQuoted(doc) + " | " + ShellQuoted(ProgramPath("flent")) +
                    " build - -o " + ShellQuoted(dir.Path("z.flent")) + " 2> " + ShellQuoted(err)),
              2);
    EXPECT_EQ(ReadAll(err), piped.err);
}

}  // namespace
}  // namespace flent::test
