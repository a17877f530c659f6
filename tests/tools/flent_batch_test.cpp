// SPDX-License-Identifier: Apache-2.0
// flent check over many files: directories with -r, lists with
// --files-from, worker threads with -j (the same output for every N, in the
// order the files were named), --errors-only and the summary.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/flent_fixtures.h"
#include "tests/tools/posix_fixtures.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Good(int i) {
    BlockBody b(0);
    b.Ints(5, {static_cast<int16_t>(i)}).Str16(6, "x").End();
    return StreamOf(0, b);
}

std::string Warned() {
    BlockBody b(0);
    b.Number(3).Number(4).End();
    return StreamOf(0, b);
}

std::string Damaged() {
    BlockBody b(0);
    b.Ints(5, {1}).Ints(5, {2}).End();
    return StreamOf(0, b);
}

std::string Cut() {
    BlockBody b(0);
    b.Block(7).Ints(5, {1});
    return StreamOf(0, b);
}

// A tree of every kind of file, with the paths in the order -r lists them
// (name order at every level, directories among the files).
struct Tree {
    TempDir dir;
    std::string root;
    std::vector<std::string> files;

    Tree() : root((dir.path() / "data").string()) {
        fs::create_directories(dir.path() / "data" / "a" / "deep");
        fs::create_directories(dir.path() / "data" / "b");
        // Named so that name order differs from the order they are made in.
        Add("data/b/z-cut.flent", Cut());
        Add("data/a/deep/warned.flent", Warned());
        Add("data/a/damaged.flent", Damaged());
        Add("data/b/short.flent", Good(0).substr(0, 10));
        for (int i = 0; i < 40; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "data/b/good%02d.flent", i);
            Add(name, Good(i));
        }
        Add("data/0-first.flent", Good(99));
        std::sort(files.begin(), files.end());
    }
    void Add(const std::string& relative, const std::string& bytes) {
        files.push_back(dir.Write(relative, bytes));
    }
};

TEST(FlentBatch, ADirectoryTreeGivesTheSameOutputForEveryJobCount) {
    const Tree t;
    const Outcome one = Flent({"check", "-r", t.root});
    EXPECT_EQ(one.status, 1);
    // Every file once, in name order, each with its last line.
    std::vector<std::string> listed;
    size_t from = 0;
    while (from < one.out.size()) {
        const size_t end = one.out.find('\n', from);
        const std::string line = one.out.substr(from, end - from);
        from = end + 1;
        const size_t colon = line.find(": ");
        const std::string rest = line.substr(colon + 2);
        if (rest.rfind("no diagnostics", 0) == 0 || rest.rfind("cannot be read", 0) == 0 ||
            rest.find("highest severity") != std::string::npos)
            listed.push_back(line.substr(0, colon));
    }
    EXPECT_EQ(listed, t.files);
    EXPECT_EQ(one.err, "flent: 45 files: 41 sound, 2 with warnings, 1 with errors, 1 unreadable\n");
    for (const char* jobs : {"2", "4", "16"}) {
        SCOPED_TRACE(jobs);
        const Outcome many = Flent({"check", "-r", "-j", jobs, t.root});
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
        const Outcome asJson = Flent({"check", "--json", "-r", "-j", jobs, t.root});
        EXPECT_EQ(asJson.out, Flent({"check", "--json", "-r", t.root}).out);
    }
    const json doc = json::parse(Flent({"check", "--json", "-r", "-j", "4", t.root}).out);
    const json summary = {
        {"files", 45}, {"sound", 41}, {"with_warnings", 2}, {"with_errors", 1}, {"unreadable", 1}};
    EXPECT_EQ(doc["summary"], summary);
    ASSERT_EQ(doc["files"].size(), 45u);
    EXPECT_EQ(doc["files"][0]["file"], t.files[0]);

    // --strict makes the cut file's finding an error.
    const Outcome strict = Flent({"check", "-r", "-j", "4", "--strict", t.root});
    EXPECT_EQ(strict.err,
              "flent: 45 files: 41 sound, 1 with warnings, 2 with errors, 1 unreadable\n");
}

TEST(FlentBatch, ErrorsOnlyShowsErrorsAndFilesThatCannotBeRead) {
    const Tree t;
    const std::string damaged = (fs::path(t.root) / "a" / "damaged.flent").string();
    const std::string cut = (fs::path(t.root) / "b" / "z-cut.flent").string();
    const std::string shortFile = (fs::path(t.root) / "b" / "short.flent").string();
    const Outcome o = Flent({"check", "-r", "-j", "3", "--errors-only", "--strict", t.root});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out,
              damaged +
                  ": error 16 29 5 1 at byte 36 in /: tag already present in the block; entry "
                  "read again\n" +
                  damaged + ": 1 diagnostic, highest severity 16 (error)\n" + shortFile +
                  ": error 16 12 0 2 at byte 10: 32-bit word, header word or count word cut "
                  "short\n" +
                  shortFile +
                  ": error 16 1004 10 30 at byte 10: the stream is shorter than its header and "
                  "the root's opening word (10 bytes of 30)\n" +
                  shortFile + ": cannot be read: the file header is cut short (10 of 28 bytes)\n" +
                  cut +
                  ": error 16 1001 2 0 at byte 36 in /7: the stream ends before the root's end "
                  "marker (2 blocks left open)\n" +
                  cut + ": 1 diagnostic, highest severity 16 (error)\n");
    EXPECT_EQ(o.err, "flent: 45 files: 41 sound, 1 with warnings, 2 with errors, 1 unreadable\n");
}

// A list of paths, one per line (a CR before the line end and empty lines
// are passed over), from a file or standard input, beside paths named.
TEST(FlentBatch, FilesFromAListGiveWhatTheNamedFilesGive) {
    const Tree t;
    const std::vector<std::string> some = {t.files[3], t.files[0], t.files[44], t.files[1]};
    const std::string list =
        t.dir.Write("list.txt", some[1] + "\n\n" + some[2] + "\r\n" + some[3] + "\n");
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), some.begin(), some.end());
    const Outcome named = Flent(args);

    const Outcome fromFile = Flent({"check", some[0], "--files-from", list, "-j", "2"});
    EXPECT_EQ(fromFile.out, named.out);
    EXPECT_EQ(fromFile.err, named.err);
    EXPECT_EQ(fromFile.status, named.status);
    const Outcome fromStdin = FlentWithInput({"check", some[0], "--files-from", "-"}, list);
    EXPECT_EQ(fromStdin.out, named.out);
    EXPECT_EQ(fromStdin.status, named.status);

    // One file from a list still gets its summary; a list that cannot be
    // read is named; no file at all is bad usage.
    const std::string one = t.dir.Write("one.txt", t.files[0] + "\n");
    const Outcome single = Flent({"check", "--files-from", one});
    EXPECT_EQ(single.err, "flent: 1 file: 1 sound, 0 with warnings, 0 with errors, 0 unreadable\n");
    const std::string absent = t.dir.Path("absent.txt");
    const Outcome missing = Flent({"check", "--files-from", absent});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "flent: " + absent + ": no such file\n");
    EXPECT_EQ(Flent({"check"}).status, 2);
    EXPECT_EQ(Flent({"check", "-j", "0", t.files[0]}).status, 2);
}

// One file named gives no summary; a directory without -r cannot be read.
TEST(FlentBatch, OneFileHasNoSummaryAndADirectoryNeedsR) {
    const Tree t;
    const Outcome one = Flent({"check", t.files[0]});
    EXPECT_EQ(one.err, "");
    const Outcome dir = Flent({"check", t.root});
    EXPECT_EQ(dir.status, 1);
    EXPECT_EQ(dir.out, t.root + ": cannot be read: is a directory\n");
}

// On a terminal, a check that takes more than a second says how far it is,
// on standard error, and clears the line before the summary. The terminal
// is the one `script` gives; standard output goes elsewhere. (Off a
// terminal there is none: the other tests see the summary alone.)
TEST(FlentBatch, AProgressLineShowsOnATerminal) {
    if (!POSIX_TESTS) GTEST_SKIP() << "a terminal through script needs POSIX";
    if (Shell("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script program";
    const TempDir dir;
    // 100,000 repeated tags: each file takes a good part of a second.
    BlockBody b(0);
    for (int i = 0; i < 100000; ++i)
        b.Ints(5, {1});
    b.End();
    const std::string slow = dir.Write("slow.flent", StreamOf(0, b));
    const std::string typescript = dir.Path("typescript");
    const std::string line = ShellQuoted(ProgramPath("flent")) + " check " + ShellQuoted(slow) +
                             " " + ShellQuoted(slow) + " " + ShellQuoted(slow) + " >/dev/null";
    Shell("script -q -c " + ShellQuoted(line) + " " + ShellQuoted(typescript) + " >/dev/null 2>&1");
    const std::string seen = ReadAll(typescript);
    EXPECT_NE(seen.find("\rflent: checked "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" of 3 files\r"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\rflent: 3 files: 0 sound, 0 with warnings, 3 with errors, 0 unreadable"),
              std::string::npos)
        << seen;
}

}  // namespace
}  // namespace flent::test
