// SPDX-License-Identifier: Apache-2.0
// The flent command's reading subcommands run as a separate process: exact
// output of check and dump, info --json field by field, the exit status of
// every kind of outcome, and the help texts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/tools/flent_fixtures.h"

namespace flent::test {
namespace {

using nlohmann::json;

// Damaged in three ways: a warning, a repeated tag (an error that does not
// stop the read) and a count word too large (stops it).
std::string Damaged() {
    // Offsets in the diagnostics are taken after the word that shows the fault. The header and the
    // root's opening word fill 30 bytes and two user bytes bring it to 34. The first array ends at
    // 38, and the opening word of its repeat at 40. The repeat ends at 42, and the opening word
    // and 32-bit count of tag 7 end at 48. No elements follow that count, as the read must stop
    // there.
    BlockBody b(0);
    b.UserByte(2, 1).UserByte(2, 2).Ints(5, {1}).Ints(5, {2}).Array32(7, 0x04000000u).End();
    return StreamOf(0, b);
}

// Files are reported in the order of the command line. A diagnostic line gives the severity by
// name, then severity, code and two arguments as numbers, the offset, the block's path and the
// message; a closing line for each file gives the count and the highest severity.
TEST(FlentCheck, ListsEveryDiagnosticWithItsMessage) {
    const TempDir dir;
    const std::string damaged = dir.Write("damaged.flent", Damaged());
    // The same repeated user byte as in the damaged stream, but with nothing worse after it, so
    // the highest severity stays at 4.
    BlockBody w(0);
    w.UserByte(2, 1).UserByte(2, 2).End();
    const std::string warned = dir.Write("warned.flent", StreamOf(0, w));
    const std::string good = (ExamplesDir() / "kind1.flent").string();
    const std::string cut = (ExamplesDir() / "truncated.flent").string();

    const Outcome o = Flent({"check", damaged, warned, good, cut});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out,
              damaged +
                  ": warning 4 1 1 0 at byte 34 in /: user byte given twice; the new value "
                  "replaces it\n" +
                  damaged +
                  ": error 16 29 5 1 at byte 40 in /: tag already present in the block; entry "
                  "read again\n" +
                  damaged + ": error 16 41 7 64 at byte 48 in /: length or count too large\n" +
                  damaged + ": 3 diagnostics, highest severity 16 (error)\n" + warned +
                  ": warning 4 1 1 0 at byte 34 in /: user byte given twice; the new value "
                  "replaces it\n" +
                  warned + ": 1 diagnostic, highest severity 4 (warning)\n" + good +
                  ": no diagnostics\n" + cut +
                  ": error 16 14 971 2 at byte 61 in /989: text cut short in its last partial "
                  "chunk\n" +
                  cut +
                  ": note 1 1001 2 0 at byte 61 in /989: the stream ends before the root's end "
                  "marker (2 blocks left open)\n" +
                  cut + ": 2 diagnostics, highest severity 16 (error)\n");
    // More than one file: the summary, on standard error.
    EXPECT_EQ(o.err, "flent: 4 files: 1 sound, 1 with warnings, 2 with errors, 0 unreadable\n");

    // Warnings alone leave the status at 0.
    const Outcome onlyWarned = Flent({"check", warned, good});
    EXPECT_EQ(onlyWarned.status, 0);
}

// A file whose header cannot be read: the header read's own diagnostic, then
// the reason, and status 1; the other files are still checked.
TEST(FlentCheck, NamesFilesThatCannotBeRead) {
    // Five inputs that fail at different points: 10 bytes end inside the header, 2 bytes are less
    // than the magic word, a full header is followed by a word that opens no block, one path does
    // not exist and one is a folder. The reasons are expected on standard output, as part of the
    // report, and a bad file does not keep the later ones from being checked.
    const TempDir dir;
    const std::string shortHeader =
        dir.Write("short.flent", std::string("\xDC\x54\xEF\x12", 4) + std::string(6, '\0'));
    const std::string tiny = dir.Write("tiny.flent", "ab");
    // The magic word and 24 zero bytes make a complete 28-byte header, so what fails is the word
    // after it: the bytes 01 24 are 0x2401 in little-endian order.
    const std::string attr =
        dir.Write("attr.flent", std::string("\xDC\x54\xEF\x12", 4) + std::string(24, '\0') +
                                    std::string("\x01\x24", 2));
    const std::string missing = (dir.path() / "absent.flent").string();
    const Outcome o = Flent({"check", shortHeader, tiny, attr, missing, dir.path().string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out,
              shortHeader +
                  ": error 16 12 0 2 at byte 10: 32-bit word, header word or count word cut "
                  "short\n" +
                  shortHeader +
                  ": note 1 1004 10 30 at byte 10: the stream is shorter than its header and the "
                  "root's opening word (10 bytes of 30)\n" +
                  shortHeader +
                  ": cannot be read: the file header is cut short (10 of 28 bytes)\n" + tiny +
                  ": note 1 1004 2 30 at byte 2: the stream is shorter than its header and the "
                  "root's opening word (2 bytes of 30)\n" +
                  tiny + ": cannot be read: too short for the magic word (2 bytes)\n" + attr +
                  ": cannot be read: the root block's opening word 0x00002401 does not open a "
                  "block (wire type 1, count field 1)\n" +
                  missing + ": cannot be read: no such file\n" + dir.path().string() +
                  ": cannot be read: is a directory\n");
}

// Uses one file that reads with errors and one that cannot be read, to show how the two differ:
// the first has a null problem and its diagnostics carry a path, the second states its problem and
// has a null path, since no block was ever opened.
TEST(FlentCheck, JsonHasOneObjectPerFile) {
    const TempDir dir;
    const std::string damaged = dir.Write("damaged.flent", Damaged());
    const std::string tiny = dir.Write("tiny.flent", "ab");
    const Outcome o = Flent({"check", "--json", damaged, tiny});
    EXPECT_EQ(o.status, 1);
    const json doc = json::parse(o.out);
    ASSERT_EQ(doc["files"].size(), 2u);
    // The entries of "files" stand in the order of the arguments, so index 0 is the damaged
    // stream.
    const json& d = doc["files"][0];
    EXPECT_EQ(d["file"], damaged);
    EXPECT_EQ(d["readable"], true);
    EXPECT_EQ(d["problem"], nullptr);
    EXPECT_EQ(d["max_severity"], 16);
    // The header (28 bytes) and the root's opening word (2) come first.
    const json expected = json::parse(R"([
      {"severity": 4, "code": 1, "arg1": 1, "arg2": 0,
       "message": "user byte given twice; the new value replaces it",
       "severity_name": "warning", "offset": 34, "path": "/"},
      {"severity": 16, "code": 29, "arg1": 5, "arg2": 1,
       "message": "tag already present in the block; entry read again",
       "severity_name": "error", "offset": 40, "path": "/"},
      {"severity": 16, "code": 41, "arg1": 7, "arg2": 64, "message": "length or count too large",
       "severity_name": "error", "offset": 48, "path": "/"}
    ])");
    EXPECT_EQ(d["diagnostics"], expected);
    const json& t = doc["files"][1];
    EXPECT_EQ(t["readable"], false);
    EXPECT_EQ(t["problem"], "too short for the magic word (2 bytes)");
    // The delimiter "json" is needed because the message ends in a parenthesis followed by a
    // quote, which would close a plain raw string.
    const json cut = json::parse(R"json([
      {"severity": 1, "code": 1004, "arg1": 2, "arg2": 30,
       "message": "the stream is shorter than its header and the root's opening word (2 bytes of 30)",
       "severity_name": "note", "offset": 2, "path": null}
    ])json");
    EXPECT_EQ(t["diagnostics"], cut);
    // nlohmann turns a list of pairs that start with strings into an object. A file is counted
    // once, by its worst finding: the damaged one also has a warning, yet it adds nothing to
    // with_warnings, and the unreadable one is not counted under with_errors.
    const json summary = {
        {"files", 2}, {"sound", 0}, {"with_warnings", 0}, {"with_errors", 1}, {"unreadable", 1}};
    EXPECT_EQ(doc["summary"], summary);
}

// A root whose strings and blobs with tags 12, 37 and 316 the library passes
// over, and whose blob with tag 580 it defers; a nested block holds a 37.
std::string LibraryDiffers() {
    // Each entry holds a letter of its own, so a dump shows which ones were passed over. Read
    // completely, the stream has four strings and two blobs; read as the library does, it has two
    // strings, tag 979 and the nested 37. The tests below rest on these counts.
    BlockBody b(0);
    b.Str16(12, "a").Blob16(37, "b").Str16(316, "c").Blob16(580, "d").Str16(979, "e");
    b.Block(2).Str16(37, "f").End();
    b.End();
    return StreamOf(0, b);
}

TEST(FlentDump, ShowsEveryEntryOnItsOwnLine) {
    BlockBody b(0);
    // The user byte is written in hexadecimal here and shown in decimal, as 65.
    b.Number(5).UserByte(2, 0x41);
    b.Str16(979, "abc");
    b.Block(20).Name("cfg").Ints(7, {1, -2, 3}).End();
    // Two members under tag 41 form one list, which counts once among the root's children: 979,
    // 20, 41, 9, 10 and 12 make the six expected.
    b.Member(41).Lngs(8, {100000}).End().Member(41).End();
    // No key is passed, so the bits go out unchanged and the NaN can be written as it is. The dump
    // must show its bit pattern, since "nan" alone would lose the payload.
    b.Hdr(WT_FLT_U16, 0, 9).U16(2).F32(1.5f).U32(0x7FC00001u);
    // Negative zero must keep its sign and print as -0.
    b.Array32(10, 8).F64(0.1).F64(-0.0);
    // Five bytes: 01, FF, a quote, the letter q and a backslash. The dump escapes the two
    // unprintable ones in hexadecimal, and the quote and backslash with a backslash, so that the
    // closing quote stays unmistakable.
    b.Blob16(12, "\x01\xFF\"q\\");
    b.End();
    const TempDir dir;
    const std::string file = dir.Write("small.flent", StreamOf(0, b));

    const Outcome o = Flent({"dump", file});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out,
              "1 block number=5 user[2]=65 children=6\n"
              "  979 string length=3: \"abc\"\n"
              "  20 block name=\"cfg\" children=1\n"
              "    7 int16 count=3: 1 -2 3\n"
              "  41 list members=2\n"
              "    41 block children=1\n"
              "      8 int32 count=1: 100000\n"
              "    41 block children=0\n"
              "  9 float count=2: 1.5 nan:0x7FC00001\n"
              "  10 double count=2: 0.1 -0\n"
              "  12 blob length=5: \"\\x01\\xFF\\\"q\\\\\"\n");

    // The root is level 1, so depth 2 shows its entries but neither what block 20 holds nor the
    // members of list 41. Counts still give the full number, and an array cut after one element
    // ends in "...". The element limit does not shorten the blob.
    const Outcome shallow = Flent({"dump", "--depth", "2", "--elements", "1", file});
    EXPECT_EQ(shallow.status, 0);
    EXPECT_EQ(shallow.out,
              "1 block number=5 user[2]=65 children=6\n"
              "  979 string length=3: \"abc\"\n"
              "  20 block name=\"cfg\" children=1\n"
              "  41 list members=2\n"
              "  9 float count=2: 1.5 ...\n"
              "  10 double count=2: 0.1 ...\n"
              "  12 blob length=5: \"\\x01\\xFF\\\"q\\\\\"\n");
}

// The root's children count follows the read: six when complete, two as the library. Tag 37 is
// dropped from the root but stays in the nested block, so a filter applied at every level would
// fail here.
TEST(FlentDump, ReadsCompletelyUnlessAskedToReadAsTheLibrary) {
    const TempDir dir;
    const std::string file = dir.Write("root.flent", LibraryDiffers());
    const Outcome complete = Flent({"dump", file});
    EXPECT_EQ(complete.status, 0);
    EXPECT_EQ(complete.out,
              "1 block children=6\n"
              "  12 string length=1: \"a\"\n"
              "  37 blob length=1: \"b\"\n"
              "  316 string length=1: \"c\"\n"
              "  580 blob length=1: \"d\"\n"
              "  979 string length=1: \"e\"\n"
              "  2 block children=1\n"
              "    37 string length=1: \"f\"\n");
    const Outcome library = Flent({"dump", "--as-library", file});
    EXPECT_EQ(library.status, 0);
    EXPECT_EQ(library.out,
              "1 block children=2\n"
              "  979 string length=1: \"e\"\n"
              "  2 block children=1\n"
              "    37 string length=1: \"f\"\n");
}

// The first 64 of the 70 bytes are shown. The "..." stands outside the closing quote, so it cannot
// be taken for part of the string, and the length remains that of the whole.
TEST(FlentDump, LongStringsAreCut) {
    BlockBody b(0);
    b.Str16(1, std::string(70, 'y')).End();
    const TempDir dir;
    const Outcome o = Flent({"dump", dir.Write("long.flent", StreamOf(0, b))});
    EXPECT_EQ(o.out,
              "1 block children=1\n  1 string length=70: \"" + std::string(64, 'y') + "\" ...\n");
}

TEST(FlentInfo, JsonReportsEveryField) {
    // Variant 1, a key and header words of its own; a sizes table of kind 1.
    BlockBody b(1);
    // The sizes table takes its text from tag 971 inside block 989 and its data from tag 979 in
    // the root. The data is one byte longer than the text, so the largest string is decided by
    // size and not by order.
    b.Block(989).Str16(971, "abc").Lngs(793, {1}).End();
    b.Str16(979, "data").End();
    // The third word is reported twice, in decimal among the header words (16909060) and again as
    // the key. The other values differ from one another, so that a swapped word would show.
    const uint32_t words[6] = {11, 22, 0x01020304u, 44, 55, 66};
    const TempDir dir;
    // The layout given to the body and to StreamOf must match the variant in the magic word; here
    // the low half 0x54DD stands for variant 1.
    const std::string bytes = StreamOf(1, b, words, 1, 0x12EF54DDu);
    const std::string file = dir.Write("v1.flent", bytes);

    const Outcome o = Flent({"info", "--json", file});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    const json doc = json::parse(o.out);
    EXPECT_EQ(doc["file"], file);
    EXPECT_EQ(doc["magic"], 0x12EF54DDu);
    EXPECT_EQ(doc["variant"], 1);
    EXPECT_EQ(doc["header_words"], json::parse("[11, 22, 16909060, 44, 55, 66]"));
    // The root and block 989 are the two blocks, so the root counts itself. Kinds that do not
    // occur are listed with 0.
    EXPECT_EQ(doc["key"], 0x01020304u);
    EXPECT_EQ(doc["entries"], json::parse(R"({"block": 2, "list": 0, "int16": 0, "int32": 1,
                                             "float": 0, "double": 0, "string": 2, "blob": 0})"));
    EXPECT_EQ(doc["depth"], 2);
    EXPECT_EQ(doc["largest_array"], json::parse(R"({"tag": 793, "kind": "int32", "size": 1})"));
    EXPECT_EQ(doc["largest_string"], json::parse(R"({"tag": 979, "kind": "string", "size": 4})"));
    EXPECT_EQ(doc["max_severity"], 0);
    EXPECT_EQ(doc["diagnostics"], 0);
    // 28 + 7 header-word widths + 15 payload bytes; variant 1 is the file itself.
    EXPECT_EQ(doc["stream_size"], json::parse(R"({"0": 57, "1": 64, "2": 71})"));
    // Checks the figure against the real stream: two opening words for blocks, three for entries
    // and two end markers are the seven header words, at 3 bytes each in variant 1. The payload is
    // 3 + 4 + 4 bytes of content and a 2-byte length for each of the two strings, so 28 + 21 + 15
    // = 64.
    EXPECT_EQ(bytes.size(), 64u);
    EXPECT_EQ(doc["sizes_table"],
              json::parse(R"({"length": 3, "text": "abc", "data_length": 4, "data": "data"})"));
}

// A list is no level of its own: its members are blocks one level below the
// block that holds the list, as the reader counts them against its depth
// limit. Root 1; the members of list 6 level 2; block 8 in a member level 3.
TEST(FlentInfo, DepthCountsAListMemberOneLevelBelowItsBlock) {
    struct DepthCase {
        const char* what;
        BlockBody body;
        int depth;
    };
    std::vector<DepthCase> cases;
    {
        BlockBody b(0);
        // The first End closes the member and the second the root.
        b.Member(6).End().End();
        cases.push_back({"members of a list in the root", b, 2});
    }
    {
        BlockBody b(0);
        // The second member is empty and shallower than the first, so the depth must be the
        // greatest one met and not the last.
        b.Member(6).Block(8).End().End().Member(6).End().End();
        cases.push_back({"a block in a member", b, 3});
    }
    {
        BlockBody b(0);
        // Block 7 is level 2, the member of list 6 level 3 and the member of list 9 level 4. If
        // lists counted as levels, the result would be 6.
        b.Block(7).Member(6).Member(9).End().End().End().End();
        cases.push_back({"a member of a list in a member of a list in a block", b, 4});
    }
    const TempDir dir;
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.Write("depth.flent", StreamOf(0, c.body));
        const Outcome o = Flent({"info", "--json", file});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(json::parse(o.out)["depth"], c.depth);
    }
}

// Of entries equally large, the first in stream order is the largest; list
// members are walked in their order, before what follows the list.
TEST(FlentInfo, LargestEntryOnATieIsTheFirstInStreamOrder) {
    // Arrays 4, 7 and 9 have two elements each, and entries 5, 8 and 10 two bytes each. Size is
    // the number of elements and not of bytes: the int32 array 7 takes twice the room of the int16
    // array 4, yet they tie and 4 wins. Strings and blobs compete together.
    BlockBody b(0);
    b.Ints(4, {1, 2}).Str16(5, "ab");
    b.Member(6).Lngs(7, {3, 4}).Blob16(8, "cd").End();
    b.Ints(9, {5, 6}).Str16(10, "ef").Lngs(11, {7});
    b.End();
    BlockBody m(0);
    // Here array 7 wins outright with two elements against one, while string 8 in the member ties
    // with string 10 after the list and must win by coming first.
    m.Ints(4, {1}).Member(6).Str16(8, "cd").Lngs(7, {3, 4}).End().Str16(10, "ef").End();
    const TempDir dir;
    const std::string first = dir.Write("first.flent", StreamOf(0, b));
    Outcome o = Flent({"info", "--json", first});
    ASSERT_EQ(o.status, 0) << o.err;
    json doc = json::parse(o.out);
    EXPECT_EQ(doc["largest_array"], json::parse(R"({"tag": 4, "kind": "int16", "size": 2})"));
    EXPECT_EQ(doc["largest_string"], json::parse(R"({"tag": 5, "kind": "string", "size": 2})"));
    o = Flent({"info", first});
    // The newline in front ties the match to the start of a line.
    EXPECT_NE(o.out.find("\nlargest array: int16 4, 2 elements\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nlargest string: string 5, 2 bytes\n"), std::string::npos) << o.out;
    // A member's entries come before the list's later siblings.
    const std::string member = dir.Write("member.flent", StreamOf(0, m));
    o = Flent({"info", "--json", member});
    ASSERT_EQ(o.status, 0) << o.err;
    doc = json::parse(o.out);
    EXPECT_EQ(doc["largest_array"], json::parse(R"({"tag": 7, "kind": "int32", "size": 2})"));
    EXPECT_EQ(doc["largest_string"], json::parse(R"({"tag": 8, "kind": "string", "size": 2})"));
}

// The number reported is the low half of the magic word less 0x54DC: 0x54E3 - 0x54DC = 7. The body
// is laid out as variant 0, which is how it must be read.
TEST(FlentInfo, ReportsTheVariantNumberAsRead) {
    BlockBody b(0);
    b.End();
    const uint32_t words[6] = {};
    const TempDir dir;
    // A low half of 0x54E3 names variant 7, which reads as variant 0.
    const std::string file = dir.Write("v7.flent", StreamOf(0, b, words, 1, 0xABCD54E3u));
    const Outcome o = Flent({"info", "--json", file});
    EXPECT_EQ(o.status, 0);
    const json doc = json::parse(o.out);
    EXPECT_EQ(doc["magic"], 0xABCD54E3u);
    EXPECT_EQ(doc["variant"], 7);
    EXPECT_EQ(doc["depth"], 1);
    EXPECT_EQ(doc["largest_array"], nullptr);
    // An empty root is two header words, its opening and its end: 28 + 2 * 2 = 32 bytes, then 34
    // and 36 with words of 3 and 4 bytes.
    EXPECT_EQ(doc["stream_size"], json::parse(R"({"0": 32, "1": 34, "2": 36})"));
    // Without the entries it is made from, the sizes table is still an object, with length -2 and
    // empty strings. The largest array above is null instead.
    EXPECT_EQ(doc["sizes_table"],
              json::parse(R"({"length": -2, "text": "", "data_length": 0, "data": ""})"));
}

// The text form is compared whole. One element is written in the singular, and the stream sizes
// grow by 7 from one variant to the next, one byte for each of the sample's seven header words.
TEST(FlentInfo, TextFormOfASample) {
    const std::string file = (ExamplesDir() / "kind7.flent").string();
    const Outcome o = Flent({"info", file});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "file: " + file +
                         "\n"
                         "magic: 0x12EF54DC (variant 0)\n"
                         "header words: 0 0 0 0 0 0\n"
                         "key: 0x00000000\n"
                         "entries: 2 block, 0 list, 0 int16, 1 int32, 0 float, 0 double, 2 string, "
                         "0 blob\n"
                         "depth: 2\n"
                         "largest array: int32 793, 1 element\n"
                         "largest string: string 979, 9 bytes\n"
                         "diagnostics: 0, highest severity 0\n"
                         "stream size: 67 (variant 0), 74 (variant 1), 81 (variant 2)\n"
                         "sizes table: length 7, text \"grid 7x2\"; data length 9, data "
                         "\"cell=8x16\"\n");
}

// The tree counts differ between the two reads; the sizes table, always
// asked of the exports, does not.
TEST(FlentInfo, AsLibraryCountsWhatTheLibrarySees) {
    const TempDir dir;
    const std::string file = dir.Write("root.flent", LibraryDiffers());
    const json complete = json::parse(Flent({"info", "--json", file}).out);
    const json library = json::parse(Flent({"info", "--json", "--as-library", file}).out);
    // Four strings are 12, 316, 979 and the nested 37; the blobs are 37 and 580 in the root.
    EXPECT_EQ(complete["entries"]["string"], 4);
    EXPECT_EQ(complete["entries"]["blob"], 2);
    EXPECT_EQ(library["entries"]["string"], 2);
    EXPECT_EQ(library["entries"]["blob"], 0);
    // Both reads must agree here although the second one sees fewer entries. The data is the
    // string under tag 979, which neither read passes over.
    EXPECT_EQ(complete["sizes_table"], library["sizes_table"]);
    EXPECT_EQ(library["sizes_table"]["data"], "e");
}

// Every subcommand ends with the same statuses for the same outcomes.
struct StatusCase {
    const char* what;
    std::vector<std::string> args;  // FILE, DAMAGED, MISSING, OUT are replaced
    // 0 is success, 1 a stream or file that cannot be read or written or that has errors, and 2 a
    // bad command line or a JSON document that is refused.
    int status;
};

TEST(FlentStatus, EveryOutcomeHasItsStatus) {
    const TempDir dir;
    const std::string good = (ExamplesDir() / "kind1.flent").string();
    const std::string damaged = dir.Write("damaged.flent", Damaged());
    const std::string missing = (dir.path() / "absent.flent").string();
    const std::string out = (dir.path() / "out").string();
    // Several folders on this path do not exist, so no output file can be made there.
    const std::string noDir = (dir.path() / "no" / "such" / "dir" / "out").string();
    // This is well-formed JSON whose root is a number, so it is refused by the schema and gives 2.
    // A document that is missing altogether gives 1, like any other file that cannot be read.
    const std::string badJson = dir.Write("bad.json", "{\"root\": 1}");
    const std::vector<StatusCase> cases = {
        {"help", {"--help"}, 0},
        {"subcommand help", {"convert", "--help"}, 0},
        {"version", {"--version"}, 0},
        {"no subcommand", {}, 2},
        {"unknown subcommand", {"frobnicate"}, 2},
        {"unknown option", {"info", "--bogus", good}, 2},
        {"missing file argument", {"info"}, 2},
        {"variant out of range", {"convert", good, "-o", out, "--variant", "3"}, 2},
        {"key not a number", {"convert", good, "-o", out, "--key", "12zz"}, 2},
        {"convert without output", {"convert", good}, 2},
        {"info", {"info", good}, 0},
        {"info damaged", {"info", damaged}, 1},
        {"info missing", {"info", missing}, 1},
        {"dump", {"dump", good}, 0},
        {"dump damaged", {"dump", damaged}, 1},
        {"dump missing", {"dump", missing}, 1},
        {"check", {"check", good}, 0},
        {"check damaged", {"check", damaged}, 1},
        {"json", {"json", good}, 0},
        {"json damaged", {"json", damaged, "-o", out}, 1},
        {"json missing", {"json", missing}, 1},
        {"json unwritable", {"json", good, "-o", noDir}, 1},
        {"build bad json", {"build", badJson, "-o", out}, 2},
        {"build missing json", {"build", missing, "-o", out}, 1},
        {"build of a directory", {"build", dir.path().string(), "-o", out}, 1},
        {"convert missing", {"convert", missing, "-o", out}, 1},
        {"convert unwritable", {"convert", good, "-o", noDir}, 1},
    };
    // The cases share one output path, so some of them may find a file there from an earlier one.
    // Only the status and standard error are looked at, so the order of the table does not matter.
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Flent(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        // Whatever went wrong is said on standard error (check reports on
        // standard output).
        if (c.status != 0 && (c.args.empty() || c.args[0] != "check")) {
            EXPECT_NE(o.err, "");
        }
    }
}

TEST(FlentStatus, UnreadableFilesAreNamedWithTheCause) {
    const TempDir dir;
    const std::string tiny = dir.Write("tiny.flent", "ab");
    // These three give the same reason as check does for such a file, but on standard error and
    // after the program's name, and they leave standard output empty.
    for (const char* cmd : {"info", "dump", "json"}) {
        SCOPED_TRACE(cmd);
        const Outcome o = Flent({cmd, tiny});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err,
                  "flent: " + tiny + ": cannot be read: too short for the magic word (2 bytes)\n");
    }
}

// The program's own help must list each subcommand, and each subcommand's help must have a usage
// line, an example that starts with its own name and a word on the exit status. A new subcommand
// has to be added to the list here to be covered.
TEST(FlentHelp, EverySubcommandHasUsageAndAnExample) {
    const Outcome top = Flent({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("Usage: flent"), std::string::npos) << top.out;
    EXPECT_NE(top.out.find("exit status: 0"), std::string::npos);
    for (const char* cmd : {"info", "dump", "check", "json", "build", "convert"}) {
        SCOPED_TRACE(cmd);
        EXPECT_NE(top.out.find(std::string("  ") + cmd), std::string::npos);
        const Outcome o = Flent({cmd, "--help"});
        EXPECT_EQ(o.status, 0);
        EXPECT_NE(o.out.find(std::string("Usage: flent ") + cmd), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(std::string("example: flent ") + cmd), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("exit status"), std::string::npos);
    }
    const Outcome v = Flent({"--version"});
    EXPECT_EQ(v.status, 0);
    // The text is not pinned, so a new version number does not break the test.
    EXPECT_NE(v.out, "");
}

}  // namespace
}  // namespace flent::test
