// SPDX-License-Identifier: Apache-2.0
// flent-sizes run as a separate process: against the real library on the
// committed samples, against a stand-in library that hands back chosen bytes
// (to pin down how texts are shown), and with every way its arguments, the
// library or a file can be wrong.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/process.h"
#include "tests/tools/tool_fixtures.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;

const char* const TOOL = "flent-sizes";

std::string Example(const char* name) {
    return (ExamplesDir() / name).string();
}

std::string FakeLibrary(const char* which) {
    return (ProgramDir() / (std::string("flent_sizes_") + which + platform::SharedLibrarySuffix()))
        .string();
}

// The 28 bytes the tool checks before it asks the library: the magic word of
// variant 0 and six zero header words. The stand-in answers from what follows.
const std::string STREAM_HEADER = std::string("\xDC\x54\xEF\x12", 4) + std::string(24, '\0');

const std::string DEFAULT_LIBRARY =
    std::string(platform::SharedLibraryPrefix()) + "flent_sizes" + platform::SharedLibrarySuffix();

// A path as a JSON string shows it: quotes and backslashes (the separators on
// Windows) escaped.
std::string JsonPath(const std::string& path) {
    std::string escaped;
    for (const char c : path) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// What the real library reports for each sample, in both output forms.
struct SampleCase {
    const char* file;
    const char* line;  // text form after "PATH: "
    const char* json;  // JSON object after {"file":"PATH",
};

const SampleCase SAMPLES[] = {
    {"kind1.flent", R"(table 13, text "rows=3 cols=4" (13 bytes); data 0, "" (0 bytes))",
     R"("table":13,"text":"rows=3 cols=4","data_length":0,"data":""})"},
    {"kind7.flent", R"(table 7, text "grid 7x2" (8 bytes); data 9, "cell=8x16" (9 bytes))",
     R"("table":7,"text":"grid 7x2","data_length":9,"data":"cell=8x16"})"},
    // The data's stored length counts past its zero byte; the copy stops there.
    {"data-only.flent", R"(table -2, text "" (0 bytes); data 15, "size\tA4" (7 bytes))",
     R"("table":-2,"text":"","data_length":15,"data":"size\tA4"})"},
    {"variant1.flent",
     R"(table 15, text "variant 1 table" (15 bytes); data 16, "three-byte words" (16 bytes))",
     R"("table":15,"text":"variant 1 table","data_length":16,"data":"three-byte words"})"},
    {"variant2.flent", R"(table 3, text "kind three" (10 bytes); data 0, "" (0 bytes))",
     R"("table":3,"text":"kind three","data_length":0,"data":""})"},
    // Cut inside the text: the kind and the data before it still count.
    {"truncated.flent", R"(table 6, text "rows=3" (6 bytes); data 9, "full data" (9 bytes))",
     R"("table":6,"text":"rows=3","data_length":9,"data":"full data"})"},
};

TEST(FlentSizes, ReportsEverySample) {
    for (const SampleCase& c : SAMPLES) {
        SCOPED_TRACE(c.file);
        const std::string path = Example(c.file);
        const Outcome text = RunProgram(TOOL, {path});
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.out, path + ": " + c.line + "\n");
        EXPECT_EQ(text.err, "");
        const Outcome json = RunProgram(TOOL, {"--json", path});
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.out, "{\"file\":\"" + JsonPath(path) + "\"," + c.json + "\n");
        EXPECT_EQ(json.err, "");
    }
}

TEST(FlentSizes, OneLinePerFileInOrder) {
    const std::string a = Example("kind7.flent"), b = Example("kind1.flent");
    const Outcome o = RunProgram(TOOL, {a, b, a});
    EXPECT_EQ(o.status, 0);
    const std::string la = a + ": " + SAMPLES[1].line + "\n";
    const std::string lb = b + ": " + SAMPLES[0].line + "\n";
    EXPECT_EQ(o.out, la + lb + la);
}

// The library is looked for beside the program, not in the current directory.
TEST(FlentSizes, FindsItsLibraryFromAnyDirectory) {
    const TempDir elsewhere;
    const Outcome o = RunProgram(TOOL, {Example("kind1.flent")}, elsewhere.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, Example("kind1.flent") + ": " + SAMPLES[0].line + "\n");
    EXPECT_EQ(o.err, "");
}

// Files the library could only answer -2 and 0 for are named on stderr; the
// others are still reported, and the exit status tells.
TEST(FlentSizes, UnreadableFilesAreNamedAndTheRestProcessed) {
    const TempDir dir;
    const std::string missing = (dir.path() / "absent.flent").string();
    const std::string folder = dir.path().string();
    const std::string good = Example("kind1.flent");
    const Outcome o = RunProgram(TOOL, {missing, good, folder});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, good + ": " + SAMPLES[0].line + "\n");
    EXPECT_EQ(o.err, "flent-sizes: " + missing + ": no such file\nflent-sizes: " + folder +
                         ": is a directory\n");

    const Outcome json = RunProgram(TOOL, {"--json", missing});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "");
    EXPECT_EQ(json.err, "flent-sizes: " + missing + ": no such file\n");
}

// Only a regular file that starts like an entry stream goes to the library;
// a stream without a sizes table is an ordinary answer.
TEST(FlentSizes, FilesThatAreNoEntryStream) {
    const TempDir dir;
    const std::string header = STREAM_HEADER;
    const std::string noTable = header + std::string("\x01\x04\x00\x00", 4);  // empty block 1
    const struct {
        const char* name;
        std::string bytes;
        const char* problem;  // empty: answered
    } cases[] = {
        {"empty", "", "is not an entry stream: 0 bytes, shorter than the 28-byte header"},
        {"header cut", header.substr(0, 27),
         "is not an entry stream: 27 bytes, shorter than the 28-byte header"},
        {"low half past the variants", "\xDF\x54\xEF\x12" + header.substr(4),
         "is not an entry stream: magic word 0x12EF54DF names no layout variant"},
        {"low half below the variants", "\xDB\x54\xEF\x12" + header.substr(4),
         "is not an entry stream: magic word 0x12EF54DB names no layout variant"},
        {"text file", "just some words, not a stream at all",
         "is not an entry stream: magic word 0x7473756A names no layout variant"},
        // The upper half of the magic word is not examined.
        {"upper half zero", std::string("\xDD\x54\0\0", 4) + header.substr(4) + "\x01\x04", ""},
        {"no sizes table", noTable, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write("file", c.bytes);
        const Outcome o = RunProgram(TOOL, {file});
        if (*c.problem == '\0') {
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.out, file + R"(: table -2, text "" (0 bytes); data 0, "" (0 bytes))"
                                    "\n");
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, "flent-sizes: " + file + ": " + c.problem + "\n");
        }
    }
}

// A FIFO would block the reader and a device never ends: both are refused
// without being opened.
TEST(FlentSizes, RefusesFilesThatAreNotRegular) {
    const TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    if (!platform::MakeFifo(fifo)) GTEST_SKIP() << "no FIFO can be made here";
    std::vector<std::string> paths = {fifo};
    if (fs::is_character_file("/dev/zero")) paths.push_back("/dev/zero");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Outcome o = RunProgram(TOOL, {path, Example("kind1.flent")});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, Example("kind1.flent") + ": " + SAMPLES[0].line + "\n");
        EXPECT_EQ(o.err, "flent-sizes: " + path +
                             ": is not a regular file (a FIFO, device or socket is not read)\n");
    }
}

// Output that cannot be written is a failure, said on standard error.
TEST(FlentSizes, FullOutputIsAnError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
    for (const std::vector<std::string>& args : {std::vector<std::string>{Example("kind1.flent")},
                                                 {"--json", Example("kind1.flent")},
                                                 {"--help"},
                                                 {"--version"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome o = RunProgram(TOOL, args, {}, "/dev/full");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, std::string("flent-sizes: cannot write to standard output: ") +
                             std::strerror(ENOSPC) + "\n");
    }
}

// Bytes as the library may hand them back, and how each form shows them. The
// JSON form is ASCII: characters beyond it as \uXXXX (surrogate pairs above
// U+FFFF), bytes outside valid UTF-8 as the characters U+00HH.
struct EscapeCase {
    const char* name;
    std::string bytes;
    const char* text;  // between the quotes of the text form
    const char* json;  // between the quotes of the JSON string
};

const EscapeCase ESCAPES[] = {
    {"plain", "rows=3 cols=4", "rows=3 cols=4", "rows=3 cols=4"},
    {"empty", "", "", ""},
    {"quote and backslash", R"(a "b" \c)", R"(a \"b\" \\c)", R"(a \"b\" \\c)"},
    {"tab line feed return", "\t\n\r", R"(\t\n\r)", R"(\t\n\r)"},
    {"backspace form feed", "\b\f", R"(\x08\x0c)", R"(\b\f)"},
    {"other controls", std::string("\0\x01\x1f\x7f", 4), R"(\x00\x01\x1f\x7f)",
     R"(\u0000\u0001\u001f\u007f)"},
    {"two-byte UTF-8", "caf\xc3\xa9", R"(caf\xc3\xa9)", R"(caf\u00e9)"},
    {"four-byte UTF-8", "\xf0\x9f\x98\x80", R"(\xf0\x9f\x98\x80)", R"(\ud83d\ude00)"},
    {"highest code point", "\xf4\x8f\xbf\xbf", R"(\xf4\x8f\xbf\xbf)", R"(\udbff\udfff)"},
    {"bytes never in UTF-8", "\xff\xfe", R"(\xff\xfe)", R"(\u00ff\u00fe)"},
    {"sequence cut at the end", "x\xc3", R"(x\xc3)", R"(x\u00c3)"},
    {"sequence cut by ASCII", "\xe2\x82x", R"(\xe2\x82x)", R"(\u00e2\u0082x)"},
    {"stray continuation byte", "\x80z", R"(\x80z)", R"(\u0080z)"},
    {"overlong two-byte", "\xc0\xaf", R"(\xc0\xaf)", R"(\u00c0\u00af)"},
    {"overlong three-byte", "\xe0\x9f\x80", R"(\xe0\x9f\x80)", R"(\u00e0\u009f\u0080)"},
    {"surrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)", R"(\u00ed\u00a0\u0080)"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)", R"(\u00f4\u0090\u0080\u0080)"},
};

// The stand-in answers with the file's bytes as text and data, the byte count
// + 10 as the table and + 20 as the data length.
TEST(FlentSizes, ShowsEveryByteUnambiguously) {
    const TempDir dir;
    const std::string lib = "--library=" + FakeLibrary("fake");
    for (const EscapeCase& c : ESCAPES) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write("answer", STREAM_HEADER + c.bytes);
        const std::string n = std::to_string(c.bytes.size());
        const std::string table = std::to_string(c.bytes.size() + 10);
        const std::string data = std::to_string(c.bytes.size() + 20);

        const Outcome text = RunProgram(TOOL, {lib, file});
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.out, file + ": table " + table + ", text \"" + c.text + "\" (" + n +
                                " bytes); data " + data + ", \"" + c.text + "\" (" + n +
                                " bytes)\n");
        const Outcome json = RunProgram(TOOL, {lib, "--json", file});
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.out, "{\"file\":\"" + JsonPath(file) + "\",\"table\":" + table +
                                ",\"text\":\"" + c.json + "\",\"data_length\":" + data +
                                ",\"data\":\"" + c.json + "\"}\n");
    }
}

// A quote or a backslash in the path is escaped: in the file's name where the
// system allows them, in the separators on Windows.
TEST(FlentSizes, JsonEscapesTheFileName) {
    const TempDir dir;
    const bool windows = fs::path::preferred_separator == '\\';
    const std::string file = dir.Write(windows ? "ab" : "a\"b\\c", STREAM_HEADER + "x");
    const Outcome o = RunProgram(TOOL, {"--json", "--library", FakeLibrary("fake"), file});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "{\"file\":\"" + JsonPath(file) +
                         R"(","table":11,"text":"x","data_length":21,"data":"x"})"
                         "\n");
}

TEST(FlentSizes, HelpAndVersion) {
    for (const char* opt : {"--help", "-h"}) {
        SCOPED_TRACE(opt);
        const Outcome o = RunProgram(TOOL, {opt, "--bogus"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out.rfind("usage: flent-sizes [--library PATH] [--json] FILE...\n", 0), 0u)
            << o.out;
        for (const std::string word :
             {"--library PATH", "--json", "--version", "exit status", DEFAULT_LIBRARY.c_str()}) {
            EXPECT_NE(o.out.find(word), std::string::npos) << word;
        }
        EXPECT_EQ(o.err, "");
    }
    for (const char* opt : {"--version", "-V"}) {
        SCOPED_TRACE(opt);
        const Outcome o = RunProgram(TOOL, {opt});
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(std::regex_match(o.out, std::regex("flent-sizes [0-9]+\\.[0-9]+\\.[0-9]+\n")))
            << o.out;
        EXPECT_EQ(o.err, "");
    }
}

TEST(FlentSizes, BadUsage) {
    const std::string hint = "Try 'flent-sizes --help' for more information.\n";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no FILE given"},
        {{"--json"}, "no FILE given"},
        {{"--bogus", "x.flent"}, "unknown option '--bogus'"},
        {{"-j", "x.flent"}, "unknown option '-j'"},
        {{"x.flent", "--library"}, "option --library needs a PATH"},
        {{"--library=", "x.flent"}, "option --library needs a PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome o = RunProgram(TOOL, c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "flent-sizes: " + c.message + "\n" + hint);
    }
}

// Options may come anywhere among the files, --library in both forms, and
// of two --library options the last one counts.
TEST(FlentSizes, OptionsAmongFilesAndTheLastLibraryCounts) {
    const TempDir dir;
    const std::string file = dir.Write("answer", STREAM_HEADER + "ab");
    const Outcome o = RunProgram(TOOL, {"--library", FakeLibrary("partial"), file, "--json",
                                        "--library=" + FakeLibrary("fake")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "{\"file\":\"" + JsonPath(file) +
                         "\",\"table\":12,\"text\":\"ab\",\"data_length\":22,\"data\":\"ab\"}\n");
}

// After "--" an argument that looks like an option is a file.
TEST(FlentSizes, DoubleDashEndsOptions) {
    const TempDir dir;
    dir.Write("--json", STREAM_HEADER + "ab");
    const Outcome o =
        RunProgram(TOOL, {"--library", FakeLibrary("fake"), "--", "--json"}, dir.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, R"(--json: table 12, text "ab" (2 bytes); data 22, "ab" (2 bytes))"
                     "\n");
}

TEST(FlentSizes, LibraryThatCannotBeLoaded) {
    const TempDir dir;
    const std::string missing = (dir.path() / "libnothing.so").string();
    const std::string notALibrary = Example("kind1.flent");
    const struct {
        std::string option;
        std::string shown;  // the path as the message names it
    } cases[] = {
        {missing, missing},
        {notALibrary, notALibrary},
        // A bare name means a file in the current directory.
        {DEFAULT_LIBRARY, (fs::path(".") / DEFAULT_LIBRARY).string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Outcome o =
            RunProgram(TOOL, {"--library", c.option, Example("kind1.flent")}, dir.path());
        EXPECT_EQ(o.status, 3);
        EXPECT_EQ(o.out, "");
        const std::string head = "flent-sizes: cannot load library " + c.shown + ": ";
        EXPECT_EQ(o.err.rfind(head, 0), 0u) << o.err;
        EXPECT_GT(o.err.size(), head.size() + 1) << "no reason given: " << o.err;
        EXPECT_EQ(o.err.back(), '\n');
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line expected: " << o.err;
    }
}

TEST(FlentSizes, LibraryWithoutAnExport) {
    const std::string lib = FakeLibrary("partial");
    const Outcome o = RunProgram(TOOL, {"--library", lib, Example("kind1.flent")});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "flent-sizes: library " + lib + " has no export GetSizesTableData\n");
}

}  // namespace
}  // namespace flent::test
