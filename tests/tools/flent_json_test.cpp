// SPDX-License-Identifier: Apache-2.0
// flent json's document for a small hand-built stream, and flent build's
// refusal of JSON that is bad or does not fit the schema: message, place in
// the input, JSON path, status 2 and nothing written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/flent_fixtures.h"
#include "tests/tools/posix_fixtures.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;

// The stream is built by hand, and json runs without -o, so its document arrives on standard
// output. It is compared as one string, so spacing, field order and line breaks count as much as
// the values.
TEST(FlentJson, DocumentOfASmallStream) {
    // The floats go out XORed with the key and come back as they were.
    const uint32_t key = 0x55AA55AAu;
    BlockBody k(0);
    // The name holds a newline and is expected as name_base64: the bytes 61 0A 62 give "YQpi".
    // User byte 200 in slot 5 must come out unsigned.
    k.Name("a\nb").Number(4).UserByte(5, 200);
    // Lengths count bytes, not characters: "café" has four letters, but its é takes two bytes,
    // hence length 5. The blob passes its size because the zero byte would otherwise end the
    // literal; 00 FF gives "AP8=". An empty string still gets its entry.
    k.Str16(1, "caf\xC3\xA9").Blob16(2, std::string("\0\xFF", 2)).Str16(3, "");
    // Two members with the same tag make one list entry with two members. Each End closes a
    // member; the list has no end of its own.
    k.Member(6).Name("m").End().Member(6).UserByte(0, 1).End();
    // U32 writes its bits as given, so these two elements are XORed here: 0x7FC00001 goes out as
    // 0x2A6A55AB. They are a NaN with a payload and negative zero, which the document must show as
    // bit patterns in strings to keep them exact.
    k.Hdr(WT_FLT_U16, 0, 7).U16(3).F32(0.1f, key).U32(0x7FC00001u ^ key).U32(0x80000000u ^ key);
    k.Array32(8, 8).F64(1e300, key).F64(-2.5, key);
    // The lowest int16 and the highest int32, so that a wrong width or sign would show in the
    // document.
    k.Ints(9, {-32768}).Lngs(10, {-1, 2147483647});
    k.End();
    // The third header word is the key, so it must be the value the floats above were XORed with;
    // the document shows it in decimal as 1437226410. The last word is the largest 32-bit value
    // and must not print as -1.
    const uint32_t words[6] = {1, 2, key, 4, 5, 4294967295u};
    const TempDir dir;
    const std::string bytes = StreamOf(0, k, words, 33, 0x12EF54DCu);
    const std::string file = dir.Write("small.flent", bytes);
    const Outcome o = Flent({"json", file});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The float 0.1f is expected as the short 0.1, not as the longer decimal it has when widened
    // to a double.
    EXPECT_EQ(o.out, R"({
  "variant": 0,
  "header_words": [1, 2, 1437226410, 4, 5, 4294967295],
  "root": {"tag": 33, "kind": "block", "name_base64": "YQpi", "number": 4, "user_bytes": {"5": 200}, "children": [
    {"tag": 1, "kind": "string", "length": 5, "text": "café"},
    {"tag": 2, "kind": "blob", "length": 2, "base64": "AP8="},
    {"tag": 3, "kind": "string", "length": 0, "text": ""},
    {"tag": 6, "kind": "list", "members": [
      {"name": "m", "children": []},
      {"user_bytes": {"0": 1}, "children": []}
    ]},
    {"tag": 7, "kind": "float", "count": 3, "elements": [0.1, "0x7FC00001", "0x80000000"]},
    {"tag": 8, "kind": "double", "count": 2, "elements": [1e+300, -2.5]},
    {"tag": 9, "kind": "int16", "count": 1, "elements": [-32768]},
    {"tag": 10, "kind": "int32", "count": 2, "elements": [-1, 2147483647]}
  ]}
}
)");
}

// A document to break in one place each.
const char* const GOOD_DOCUMENT = R"({"variant": 0, "header_words": [0, 0, 0, 0, 0, 0],
"root": {"tag": 1, "kind": "block", "children": [
  {"tag": 2, "kind": "int16", "count": 2, "elements": [1, 2]}]}})";

// One faulty document and the complaint expected for it. The complaint leaves out the program and
// file name, because the two tests that use the table read the document under different names.
struct BadJson {
    const char* what;
    std::string text;
    std::string where;  // "line L, column C ($.path): message"
};

// Wraps one entry as the sole child of a root block, all on one line. The text before the entry is
// 50 characters long, so the entry starts at column 51 and the value of a leading "tag" at column
// 59; the expected columns rest on this, and changing the wrapper shifts them.
std::string Entry(const std::string& entry) {
    return R"({"root": {"tag": 1, "kind": "block", "children": [)" + entry + "]}}";
}

// Each fault's document and what build says of it.
std::vector<BadJson> BadJsonCases() {
    // The root is level 1, so 256 blocks nested in it reach level 257, one too many. The opening
    // text takes 50 characters and each nested block 41, so the last one starts at column 50 + 255
    // * 41 + 1 = 10506, the column expected below.
    std::string deep = R"({"root": {"tag": 1, "kind": "block", "children": [)";
    std::string close = "]}}";
    for (int i = 0; i < 256; ++i) {
        deep += R"({"tag": 2, "kind": "block", "children": [)";
        close = "]}" + close;
    }
    deep += close;
    const std::vector<BadJson> cases = {
        {"tag above 1023", Entry(R"({"tag": 1024, "kind": "int16", "count": 0, "elements": []})"),
         "line 1, column 59 ($.root.children[0].tag): tag 1024 is above 1023"},
        {"count that does not match",
         Entry(R"({"tag": 2, "kind": "int32", "count": 3, "elements": [1, 2]})"),
         "line 1, column 88 ($.root.children[0].count): count 3 does not match the 2 elements"},
        {"unknown kind", Entry(R"({"tag": 2, "kind": "int64", "count": 0, "elements": []})"),
         "line 1, column 70 ($.root.children[0].kind): unknown kind \"int64\""},
        {"user-byte slot above 7",
         R"({"root": {"tag": 1, "kind": "block", "user_bytes": {"8": 1}}})",
         "line 1, column 58 ($.root.user_bytes[\"8\"]): user-byte slot 8 is above 7"},
        {"name over 1023 bytes",
         R"({"root": {"tag": 1, "kind": "block", "name": ")" + std::string(1024, 'n') + "\"}}",
         "line 1, column 46 ($.root.name): name of 1024 bytes is longer than 1023"},
        {"unknown field", R"({"root": {"tag": 1, "kind": "block", "colour": "red"}})",
         "line 1, column 48 ($.root.colour): unknown field \"colour\" in a block"},
        {"missing tag", Entry(R"({"kind": "int16", "count": 0, "elements": []})"),
         "line 1, column 51 ($.root.children[0]): missing field \"tag\""},
        {"int16 out of range",
         Entry(R"({"tag": 2, "kind": "int16", "count": 2, "elements": [1, 40000]})"),
         "line 1, column 107 ($.root.children[0].elements[1]): int16 element 40000 is out of "
         "range"},
        {"float beyond its range",
         Entry(R"({"tag": 2, "kind": "float", "count": 1, "elements": [1e39]})"),
         "line 1, column 104 ($.root.children[0].elements[0]): 1e+39 is out of the float range"},
        {"bit pattern of the wrong width",
         Entry(R"({"tag": 2, "kind": "double", "count": 1, "elements": ["0x7FC00001"]})"),
         "line 1, column 105 ($.root.children[0].elements[0]): a double as a string must be a "
         "bit pattern 0xHHHHHHHHHHHHHHHH"},
        {"length that does not match",
         Entry(R"({"tag": 2, "kind": "string", "length": 4, "text": "abc"})"),
         "line 1, column 90 ($.root.children[0].length): length 4 does not match the 3 bytes"},
        {"string without bytes", Entry(R"({"tag": 2, "kind": "string", "length": 4})"),
         "line 1, column 51 ($.root.children[0]): a string needs \"text\" or \"base64\""},
        {"bad base64", Entry(R"({"tag": 2, "kind": "blob", "length": 1, "base64": "A==="})"),
         "line 1, column 101 ($.root.children[0].base64): \"base64\" must be a base64 string"},
        {"header words not six", R"({"header_words": [1, 2], "root": {"tag": 1, "kind": "block"}})",
         "line 1, column 18 ($.header_words): \"header_words\" must be an array of six numbers"},
        {"variant 3", R"({"variant": 3, "root": {"tag": 1, "kind": "block"}})",
         "line 1, column 13 ($.variant): variant 3 is above 2"},
        {"negative tag", Entry(R"({"tag": -1, "kind": "block"})"),
         "line 1, column 59 ($.root.children[0].tag): tag -1 is negative"},
        {"root that is a list", R"({"root": {"tag": 1, "kind": "list", "members": []}})",
         "line 1, column 29 ($.root.kind): the root must be a block"},
        {"no root", R"({"variant": 0})", "line 1, column 1 ($): missing field \"root\""},
        {"not an object", "[1, 2]", "line 1, column 1 ($): expected a stream document (an object)"},
        {"nested too deeply", deep,
         "line 1, column 10506 ($.root" +
             [] {
                 std::string p;
                 // Must run as often as the loop that nests the blocks above, since the path has
                 // one step for each of them.
                 for (int i = 0; i < 256; ++i)
                     p += ".children[0]";
                 return p;
             }() +
             "): blocks nested deeper than 256 levels"},
        {"syntax error", R"({"root": {"tag": 1,, "kind": "block"}})",
         "line 1, column 20 ($.root): syntax error while parsing object key - unexpected ','; "
         "expected string literal"},
        {"cut short", std::string(GOOD_DOCUMENT).substr(0, 60),
         "line 2, column 10 ($.root): syntax error while parsing object key - unexpected end of "
         "input; expected string literal"},
    };
    return cases;
}

TEST(FlentBuild, RefusesBadJsonWithItsPlaceAndPath) {
    const std::vector<BadJson> cases = BadJsonCases();
    const TempDir dir;
    const std::string out = (dir.path() / "out.flent").string();
    const std::string good = dir.Write("good.json", GOOD_DOCUMENT);
    // The unbroken document must build first; otherwise the refusals below could come from
    // something other than the fault put in. Its output is then removed, or the checks that
    // nothing was written would find it.
    ASSERT_EQ(Flent({"build", good, "-o", out}).status, 0);
    fs::remove(out);
    for (const BadJson& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.Write("bad.json", c.text);
        const Outcome o = Flent({"build", in, "-o", out});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // The whole of standard error is compared, so a second message or a missing newline fails
        // too.
        EXPECT_EQ(o.err, "flent: " + in + ": " + c.where + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

// From a pipe, read once as it comes, each fault is placed as in a file.
TEST(FlentBuild, RefusesBadJsonFromAPipeAsFromAFile) {
    // The command below needs a shell and /dev/stdin.
    if (!POSIX_TESTS) GTEST_SKIP() << "pipes through sh";
    const TempDir dir;
    const std::string out = (dir.path() / "out.flent").string();
    const std::string err = (dir.path() / "err").string();
    for (const BadJson& c : BadJsonCases()) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.Write("bad.json", c.text);
        // A pipeline's status is that of its last command, so the 2 is flent's and not that of
        // cat. The 2> belongs to flent as well, which keeps the file to its messages.
        EXPECT_EQ(Shell("cat " + ShellQuoted(in) + " | " + ShellQuoted(ProgramPath("flent")) +
                        " build /dev/stdin -o " + ShellQuoted(out) + " 2>" + ShellQuoted(err)),
                  2);
        EXPECT_EQ(ReadAll(err), "flent: /dev/stdin: " + c.where + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

// A number no double holds is bad JSON like a syntax error: the place just
// past it, the path it would have had, status 2.
TEST(FlentBuild, RefusesANumberBeyondADoublesRange) {
    const TempDir dir;
    // The number stands in columns 48 to 53, so the place just past it is column 54. The space
    // before the braces makes that a column of its own.
    const std::string in =
        dir.Write("big.json", R"({"root": {"tag": 1, "kind": "block", "number": -1e400 }})");
    const std::string out = (dir.path() / "out.flent").string();
    const Outcome o = Flent({"build", in, "-o", out});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "flent: " + in +
                         ": line 1, column 54 ($.root.number): number overflow parsing '-1e400'\n");
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace flent::test
