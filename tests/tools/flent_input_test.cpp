// SPDX-License-Identifier: Apache-2.0
// What flent reads and how: anything but a regular file is refused at once
// with what it is (a FIFO without a writer never hangs a subcommand, a fed
// one is not read), every path is opened once (info's sizes table is the
// exports' answer for the same bytes), build reads a pipe as it comes and no
// further than it parses, a zero byte or anything after the document is
// refused with its place, and --key takes whole numbers in range only.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/tools/flent_fixtures.h"
#include "tests/tools/posix_fixtures.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string SmallStream() {
    BlockBody b(0);
    b.Str16(3, "abc").Block(989).Str16(971, "t").Lngs(793, {1}).End().End();
    return StreamOf(0, b);
}

const char* const SMALL_JSON = R"({"root": {"tag": 1, "kind": "block", "children": [
  {"tag": 3, "kind": "string", "length": 3, "text": "abc"}]}})";

// Runs flent with `args` while a watchdog keeps `fifo` from holding it; the
// outcome, and a test failure when flent had to be released.
Outcome FlentBeside(const std::string& fifo, const std::vector<std::string>& args) {
    FifoWatchdog watchdog(fifo);
    const Outcome o = Flent(args);
    EXPECT_FALSE(watchdog.Release()) << "flent waited on the FIFO";
    return o;
}

// A FIFO without a writer, a device, a folder: every subcommand says what it
// is, at once, and gives status 1.
TEST(FlentInput, WhatIsNotARegularFileIsRefusedAtOnce) {
    if (!POSIX_TESTS) GTEST_SKIP() << "FIFOs and devices need POSIX";
    const TempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_TRUE(platform::MakeFifo(fifo));
    struct Path {
        std::string path, what;
    };
    const std::vector<Path> paths = {{fifo, "is a FIFO, not a regular file"},
                                     {"/dev/zero", "is a device, not a regular file"},
                                     {dir.path().string(), "is a directory"}};
    const std::string out = dir.Path("out.flent");
    for (const Path& p : paths) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"info", p.path},
                                                     {"info", "--json", p.path},
                                                     {"dump", p.path},
                                                     {"dump", "--as-library", p.path},
                                                     {"json", p.path},
                                                     {"convert", p.path, "-o", out}}) {
            SCOPED_TRACE(args[0] + " " + p.path);
            const Outcome o = FlentBeside(fifo, args);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, "flent: " + p.path + ": cannot be read: " + p.what + "\n");
        }
        const Outcome o = FlentBeside(fifo, {"check", "--json", p.path});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(json::parse(o.out)["files"][0]["problem"], p.what);
    }
    // build reads a pipe, but no device or folder.
    for (size_t i = 1; i < paths.size(); ++i) {
        const Outcome o = FlentBeside(fifo, {"build", paths[i].path, "-o", out});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "flent: " + paths[i].path + ": cannot be read: " + paths[i].what + "\n");
    }
    EXPECT_FALSE(fs::exists(out));
}

// check goes on past a file it refuses, each file's line in order.
TEST(FlentInput, CheckGoesOnPastAFifo) {
    if (!POSIX_TESTS) GTEST_SKIP() << "FIFOs need POSIX";
    const TempDir dir;
    const std::string a = dir.Write("a.flent", SmallStream());
    const std::string fifo = dir.Path("fifo");
    ASSERT_TRUE(platform::MakeFifo(fifo));
    const std::string b = dir.Write("b.flent", SmallStream());
    const Outcome o = FlentBeside(fifo, {"check", a, fifo, b});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, a + ": no diagnostics\n" + fifo +
                         ": cannot be read: is a FIFO, not a regular file\n" + b +
                         ": no diagnostics\n");
    EXPECT_EQ(o.err, "flent: 3 files: 2 sound, 0 with warnings, 0 with errors, 1 unreadable\n");
}

// A FIFO that a writer feeds a stream: info and the rest still refuse it at
// once (a FIFO cannot be read twice, and these need a file); build reads its
// JSON from one, in one open.
TEST(FlentInput, FedFifo) {
    if (!POSIX_TESTS) GTEST_SKIP() << "FIFOs need POSIX";
    const TempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_TRUE(platform::MakeFifo(fifo));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", fifo}, {"check", fifo}, {"dump", fifo}}) {
        SCOPED_TRACE(args[0]);
        FifoFeeder feeder(fifo, SmallStream(), SmallStream().size());
        const Outcome o = FlentBeside(fifo, args);
        feeder.Finish();
        EXPECT_EQ(o.status, 1);
        EXPECT_NE((o.out + o.err).find(fifo + ": cannot be read: is a FIFO, not a regular file\n"),
                  std::string::npos)
            << o.out << o.err;
    }
    const std::string fromFile = dir.Path("file.flent"), fromFifo = dir.Path("fifo.flent");
    ASSERT_EQ(Flent({"build", dir.Write("in.json", SMALL_JSON), "-o", fromFile}).status, 0);
    {
        FifoFeeder feeder(fifo, SMALL_JSON, std::string(SMALL_JSON).size());
        const Outcome o = FlentBeside(fifo, {"build", fifo, "-o", fromFifo});
        EXPECT_EQ(feeder.Finish(), static_cast<int64_t>(std::string(SMALL_JSON).size()));
        EXPECT_EQ(o.status, 0) << o.err;
    }
    EXPECT_EQ(ReadAll(fromFifo), ReadAll(fromFile));
    // A schema fault in a fed document is placed in it as in a file.
    const std::string bad = R"({"root": {"tag": 1, "kind": "block", "colour": "red"}})";
    FifoFeeder feeder(fifo, bad, bad.size());
    const Outcome o = FlentBeside(fifo, {"build", fifo, "-o", fromFifo});
    feeder.Finish();
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err,
              "flent: " + fifo +
                  ": line 1, column 48 ($.root.colour): unknown field \"colour\" in a block\n");
}

// An endless pipe of "{": build stops at the first fault and reads no more
// than it parsed (the feeder would go on up to 64 MiB).
TEST(FlentInput, BuildReadsAPipeNoFurtherThanItParses) {
    if (!POSIX_TESTS) GTEST_SKIP() << "FIFOs need POSIX";
    const TempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_TRUE(platform::MakeFifo(fifo));
    const std::string out = dir.Path("out.flent");
    FifoFeeder feeder(fifo, std::string(1 << 16, '{'), uint64_t{64} << 20);
    const Outcome o = FlentBeside(fifo, {"build", fifo, "-o", out});
    const int64_t fed = feeder.Finish();
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "flent: " + fifo +
                         ": line 1, column 2 ($): syntax error while parsing object key - "
                         "unexpected '{'; expected string literal\n");
    // What the pipe holds and one read's worth more, not the whole feed.
    EXPECT_GT(fed, 0);
    EXPECT_LT(fed, int64_t{4} << 20);
    EXPECT_FALSE(fs::exists(out));
}

// Faults at the end of a document: each refused with its place, status 2,
// nothing written; from a file and from a pipe alike.
TEST(FlentInput, BuildRefusesAZeroByteAndWhatFollowsTheDocument) {
    const std::string doc = R"({"root": {"tag": 1, "kind": "block"}})";
    struct Case {
        const char* what;
        std::string text, where;
    };
    const std::vector<Case> cases = {
        {"a zero byte after the document", doc + std::string(1, '\0') + "garbage",
         "line 1, column 38 ($): a zero byte after the document"},
        {"a zero byte after the document and white space", doc + "\n  " + std::string(1, '\0'),
         "line 2, column 3 ($): a zero byte after the document"},
        {"a zero byte in a key",
         R"({"root": {"tag": 1, "ki)" + std::string(1, '\0') + R"(nd": 1}})",
         "line 1, column 24 ($.root): a zero byte, which JSON does not allow"},
        {"a zero byte first", std::string(1, '\0') + doc,
         "line 1, column 1 ($): a zero byte, which JSON does not allow"},
        {"a second document", doc + " {}",
         "line 1, column 39 ($): syntax error while parsing value - unexpected '{'; expected end "
         "of input"},
        {"a word after the document", doc + "\nx ",
         "line 2, column 1 ($): syntax error while parsing value - invalid literal; last read: "
         "'\"block\"}}<U+000A>x'; expected end of input"},
    };
    const TempDir dir;
    const std::string out = dir.Path("out.flent");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.Write("in.json", c.text);
        const Outcome o = Flent({"build", in, "-o", out});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "flent: " + in + ": " + c.where + "\n");
        EXPECT_FALSE(fs::exists(out));
        if (!POSIX_TESTS) continue;
        const std::string err = dir.Path("err");
        EXPECT_EQ(Shell("cat " + ShellQuoted(in) + " | " + ShellQuoted(ProgramPath("flent")) +
                        " build /dev/stdin -o " + ShellQuoted(out) + " 2>" + ShellQuoted(err)),
                  2);
        EXPECT_EQ(ReadAll(err), "flent: /dev/stdin: " + c.where + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

// info's sizes table is what the exports answer for the same file (flent-sizes
// asks them as a host does), over every stream the tests know.
TEST(FlentInput, InfoSizesTableIsTheExportsAnswer) {
    const TempDir dir;
    // Short names in the folder, so that one command line holds them all.
    std::vector<std::string> names, files;
    std::vector<NamedStream> streams = HandBuiltStreams();
    for (NamedStream& s : CorpusStreams())
        streams.push_back(std::move(s));
    for (size_t i = 0; i < streams.size(); ++i) {
        names.push_back("s" + std::to_string(i));
        files.push_back(dir.Write(names.back(), streams[i].bytes));
    }
    for (const fs::path& p : SampleFiles()) {
        names.push_back(p.string());
        files.push_back(p.string());
    }
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), names.begin(), names.end());
    const Outcome sizes = RunProgram("flent-sizes", args, dir.path());
    ASSERT_EQ(sizes.err, "");
    std::vector<json> answers;
    size_t start = 0;
    for (size_t end; (end = sizes.out.find('\n', start)) != std::string::npos; start = end + 1)
        answers.push_back(json::parse(sizes.out.substr(start, end - start)));
    ASSERT_EQ(answers.size(), files.size());
    size_t compared = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const Outcome o = Flent({"info", "--json", files[i]});
        if (o.out.empty()) continue;  // unreadable: info has no table to show
        SCOPED_TRACE(files[i]);
        const json table = json::parse(o.out)["sizes_table"];
        EXPECT_EQ(table["length"], answers[i]["table"]);
        EXPECT_EQ(table["text"], answers[i]["text"]);
        EXPECT_EQ(table["data_length"], answers[i]["data_length"]);
        EXPECT_EQ(table["data"], answers[i]["data"]);
        ++compared;
    }
    EXPECT_GT(compared, files.size() / 2);
}

// --key: a whole number from 0 to 2^32 - 1 in decimal (leading zeros too)
// or hex after 0x; anything else, an empty key among them, is bad usage.
TEST(FlentInput, KeyMustBeAWholeNumberInRange) {
    const TempDir dir;
    const std::string in = dir.Write("in.flent", SmallStream());
    const std::string doc = dir.Write("in.json", SMALL_JSON);
    const std::string out = dir.Path("out.flent");
    const struct {
        const char* key;
        uint32_t value;
    } good[] = {{"0", 0},
                {"012", 12},
                {"4294967295", 0xFFFFFFFFu},
                {"0xFFFFFFFF", 0xFFFFFFFFu},
                {"0X00a1", 0xA1}};
    for (const auto& g : good) {
        SCOPED_TRACE(g.key);
        for (const std::string cmd : {"convert", "build"}) {
            const Outcome o = Flent({cmd, cmd == "convert" ? in : doc, "-o", out, "--key", g.key});
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(json::parse(Flent({"info", "--json", out}).out)["key"], g.value);
            fs::remove(out);
        }
    }
    for (const char* bad : {"", " 1", "1 ", "+1", "-1", "-0", "0x", "0x100000000", "4294967296",
                            "99999999999999999999", "1.5", "1e3", "0b1", "x1", "0xg"}) {
        SCOPED_TRACE(std::string("\"") + bad + "\"");
        for (const std::string cmd : {"convert", "build"}) {
            const Outcome o = Flent({cmd, cmd == "convert" ? in : doc, "-o", out, "--key", bad});
            EXPECT_EQ(o.status, 2);
            EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1),
                      std::string("--key: key must be a whole number from 0 to 4294967295 "
                                  "(decimal, or hex with 0x): \"") +
                          bad + "\"\n");
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

}  // namespace
}  // namespace flent::test
