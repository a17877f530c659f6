// SPDX-License-Identifier: Apache-2.0
// The flent command's verbs for one entry and for two files, run as a
// separate process: entry paths on dump and json, get's raw and JSON values,
// diff's differences with their paths and its exit statuses, and build's
// lengths and counts taken from the data when they are left out.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/flent_fixtures.h"
#include "tests/tools/posix_fixtures.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// root: a string, a block with an int32 and a float array, a list of three
// members (the first with a child), a blob and a double array.
std::string Tree() {
    // The layout passed to BlockBody must be the one given to StreamOf at the end, because the
    // body's bytes are laid down before the header is put in front of them.
    BlockBody b(0);
    // The trailing line feed matters to the get test: raw output shows it as it stands, while `get
    // --json` has to turn the whole string into base64 because of it.
    b.Str16(5, "hello\n");
    // The negative zero shows whether the sign survives: dump prints it as -0, and the JSON forms
    // give its bits as "0x80000000".
    b.Block(20).Lngs(21, {1, -2, 3}).Flts(22, {1.5f, -0.0f}).End();
    // Three runs of Member with the same tag read back as one list, addressed as /6[0] to /6[2].
    // The members differ on purpose: one with a name and a child, one with nothing, one with only
    // a number.
    b.Member(6).Name("a").Ints(7, {4, 5}).End();
    b.Member(6).End();
    b.Member(6).Number(3).End();
    // The length 3 is given because the literal starts with a zero byte, and a string made from
    // the bare pointer would be empty. The bytes 00 FF 7A are "AP96" in base64, which the JSON
    // cases expect.
    b.Blob16(8, std::string("\0\xFFz", 3));
    // The second double is written as two 32-bit words, low word first, so that its exact bits
    // reach the stream: 0x00000001 then 0x7FF80000 reads back as nan:0x7FF8000000000001.
    b.Array32(9, 8).F64(2.5).U32(0x00000001u).U32(0x7FF80000u);  // 2.5 and a NaN
    b.End();
    return StreamOf(0, b);
}

// A pair of input and expected text that several tests share with different meanings. For dump,
// json and get, `out` is the whole output; for refused paths it is only the reason at the end of
// the message; in the build test `path` holds a JSON child and `out` the error for it.
struct PathCase {
    std::string path;
    std::string out;
};

// The expected texts show that indentation restarts at the entry asked for: entry 22 is indented
// by two spaces under /20 but stands at the margin when /20/22 is asked for. A list's tag alone
// gives the list with its members, an index gives one member as a block.
TEST(FlentPath, DumpShowsTheSubtreeAtAPath) {
    const TempDir dir;
    const std::string file = dir.Write("tree.flent", Tree());
    const std::vector<PathCase> cases = {
        {"/20", "20 block children=2\n  21 int32 count=3: 1 -2 3\n  22 float count=2: 1.5 -0\n"},
        {"/20/22", "22 float count=2: 1.5 -0\n"},
        {"/6",
         "6 list members=3\n  6 block name=\"a\" children=1\n    7 int16 count=2: 4 5\n"
         "  6 block children=0\n  6 block number=3 children=0\n"},
        {"/6[0]", "6 block name=\"a\" children=1\n  7 int16 count=2: 4 5\n"},
        {"/6[0]/7", "7 int16 count=2: 4 5\n"},
        {"/6[2]", "6 block number=3 children=0\n"},
        {"/9", "9 double count=2: 2.5 nan:0x7FF8000000000001\n"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome o = Flent({"dump", "--path", c.path, file});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, c.out);
    }
    // "/" is the root, as without --path.
    EXPECT_EQ(Flent({"dump", "--path", "/", file}).out, Flent({"dump", file}).out);
    // --depth counts from the entry shown.
    EXPECT_EQ(Flent({"dump", "--path", "/6", "--depth", "2", file}).out,
              "6 list members=3\n  6 block name=\"a\" children=1\n  6 block children=0\n"
              "  6 block number=3 children=0\n");
}

// A member taken out of its list is written as a block with the list's tag, so /6[0] begins with
// tag 6 and kind "block". The text is compared byte for byte, which also fixes the spacing and
// line breaks.
TEST(FlentPath, JsonGivesTheObjectOfTheEntryAtAPath) {
    const TempDir dir;
    const std::string file = dir.Write("tree.flent", Tree());
    const std::vector<PathCase> cases = {
        {"/20/21", "{\"tag\": 21, \"kind\": \"int32\", \"count\": 3, \"elements\": [1, -2, 3]}\n"},
        {"/6[0]",
         "{\"tag\": 6, \"kind\": \"block\", \"name\": \"a\", \"children\": [\n"
         "  {\"tag\": 7, \"kind\": \"int16\", \"count\": 2, \"elements\": [4, 5]}\n]}\n"},
        {"/8", "{\"tag\": 8, \"kind\": \"blob\", \"length\": 3, \"base64\": \"AP96\"}\n"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome o = Flent({"json", "--path", c.path, file});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
        // And with -o, the same bytes in the file.
        const std::string out = (dir.path() / "entry.json").string();
        // Here the option follows the file name, so this also covers options placed after the
        // positional argument.
        EXPECT_EQ(Flent({"json", "--path", c.path, file, "-o", out}).status, 0);
        EXPECT_EQ(ReadAll(out), c.out);
    }
}

// The lines of a whole dump down to `depth` levels (two spaces a level).
std::string Shallow(const std::string& dump, size_t depth) {
    // Works on the text alone: a line is dropped when it starts with at least 2 * depth spaces. At
    // depth 1, "20 block children=2" stays and "  21 int32 count=3: 1 -2 3" goes. The dump must
    // end with a line feed, as the search for the end of a line counts on finding one.
    std::string out;
    size_t start = 0;
    while (start < dump.size()) {
        const size_t end = dump.find('\n', start);
        const std::string line = dump.substr(start, end - start + 1);
        // A line shorter than 2 * depth compares unequal to the longer run of spaces, so it is
        // kept without a length check of its own.
        if (line.compare(0, 2 * depth, std::string(2 * depth, ' ')) != 0) out += line;
        start = end + 1;
    }
    return out;
}

// dump --depth passes over what it does not show; what it shows, says and
// gives as status is what the whole tree gives: for every hand-built stream,
// stream of the fuzz corpus and sample, at every depth to 4, from the root
// and from a list member.
TEST(FlentPath, DepthShowsWhatTheWholeTreeShows) {
    // The expected text is cut from the whole dump of the same stream, so no stream needs a
    // written expectation, and a change to dump's format needs none here as long as a level stays
    // two spaces.
    const TempDir dir;
    std::vector<NamedStream> streams = HandBuiltStreams();
    for (const NamedStream& s : CorpusStreams())
        streams.push_back(s);
    for (const fs::path& p : SampleFiles())
        streams.push_back({p.filename().string(), ReadAll(p)});
    streams.push_back({"tree", Tree()});
    for (const NamedStream& s : streams) {
        SCOPED_TRACE(s.name);
        const std::string file = dir.Write("s.flent", s.bytes);
        const Outcome whole = Flent({"dump", file});
        for (size_t depth = 1; depth <= 4; ++depth) {
            SCOPED_TRACE(depth);
            const Outcome o = Flent({"dump", "--depth", std::to_string(depth), file});
            // Status and messages are compared with the whole dump's and not with 0 and nothing,
            // because the samples include a truncated stream. A problem below the depth shown must
            // still be reported.
            EXPECT_EQ(o.status, whole.status);
            EXPECT_EQ(o.err, whole.err);
            EXPECT_EQ(o.out, Shallow(whole.out, depth));
        }
    }
    const std::string file = dir.Write("tree.flent", Tree());
    const Outcome member = Flent({"dump", "--path", "/6[0]", file});
    // The dump at a path already starts at the margin, so Shallow can cut it as it cuts a dump of
    // the root. Depth 1 leaves only the member's own line; depth 2 adds its child 7, which is the
    // whole member.
    EXPECT_EQ(Flent({"dump", "--path", "/6[0]", "--depth", "1", file}).out, Shallow(member.out, 1));
    EXPECT_EQ(Flent({"dump", "--path", "/6[0]", "--depth", "2", file}).out, Shallow(member.out, 2));
}

// Entry paths of a document's entries with the object at each: the first
// child of each tag of a block, each member of a list; up to `limit`.
void PathsOf(const json& entry, const std::string& path, size_t limit,
             std::vector<std::pair<std::string, json>>* out) {
    // Entries are recorded before their children, and a call adds at most one itself, so testing
    // the size on entry keeps the list from passing `limit`. With limit 10, Tree() gives /5, /20,
    // /20/21, /20/22, /6, /6[0], /6[0]/7, /6[1], /6[2] and /8; /9 no longer fits.
    if (out->size() >= limit) return;
    // The root comes in with an empty path and is not recorded itself, but its children are still
    // walked.
    if (!path.empty()) out->push_back({path, entry});
    const std::string base = path.empty() ? "" : path;
    if (entry.contains("children")) {
        // A path step carries only a tag, so a second child with the same tag would get the same
        // path as the first but a different expected object. Only the first is kept.
        std::vector<int> seen;
        for (const json& c : entry["children"]) {
            const int tag = c["tag"];
            if (std::find(seen.begin(), seen.end(), tag) != seen.end()) continue;
            seen.push_back(tag);
            PathsOf(c, base + "/" + std::to_string(tag), limit, out);
        }
    }
    if (entry.contains("members")) {
        for (size_t i = 0; i < entry["members"].size(); ++i) {
            json m = entry["members"][i];
            // As json --path writes a member: a block with its list's tag.
            json member = {{"tag", entry["tag"]}, {"kind", "block"}};
            // The member's own fields are laid over the two defaults, so whatever the document
            // says about the member wins. The order of the keys plays no part when the objects are
            // compared.
            member.update(m);
            PathsOf(member, path + "[" + std::to_string(i) + "]", limit, out);
        }
    }
}

// json --path and get keep only the payloads of the entry asked for; what
// they give is that entry of the whole document, with the whole read's
// messages and status: for entries of every hand-built stream, stream of the
// fuzz corpus and sample.
TEST(FlentPath, AnEntryReadAloneIsTheEntryOfTheWholeTree) {
    const TempDir dir;
    std::vector<NamedStream> streams = HandBuiltStreams();
    for (const NamedStream& s : CorpusStreams())
        streams.push_back(s);
    for (const fs::path& p : SampleFiles())
        streams.push_back({p.filename().string(), ReadAll(p)});
    streams.push_back({"tree", Tree()});
    for (const NamedStream& s : streams) {
        SCOPED_TRACE(s.name);
        const std::string file = dir.Write("s.flent", s.bytes);
        const Outcome whole = Flent({"json", file});
        // Without output there is no document to take paths from, and parsing an empty text would
        // throw. Streams that read with errors still give a document and stay in the test.
        if (whole.out.empty()) continue;  // not readable
        std::vector<std::pair<std::string, json>> paths;
        // The limit of 10 entries a stream bounds the number of processes started, since each path
        // costs at least one run of the program.
        PathsOf(json::parse(whole.out)["root"], "", 10, &paths);
        for (const auto& [path, expected] : paths) {
            SCOPED_TRACE(path);
            const Outcome o = Flent({"json", "--path", path, file});
            EXPECT_EQ(o.status, whole.status);
            EXPECT_EQ(o.err, whole.err);
            // Both sides are compared as parsed values, because the same entry is indented
            // differently inside the whole document.
            EXPECT_EQ(json::parse(o.out), expected);
            // get is checked only for integers, whose decimal text follows directly from the JSON
            // value. Floats would need the program's own number formatting repeated here;
            // GivesOneValueRawOrAsJson covers them with fixed text.
            if (expected["kind"] == "int32" || expected["kind"] == "int16") {
                std::string lines;
                for (const json& e : expected["elements"])
                    lines += std::to_string(e.get<int>()) + "\n";
                EXPECT_EQ(Flent({"get", file, path}).out, lines);
            }
        }
    }
}

// A path that leads nowhere names the step that fails, with status 1; a path
// that is not one is bad usage.
TEST(FlentPath, RefusesPathsThatLeadNowhereOrAreNoPaths) {
    const TempDir dir;
    const std::string file = dir.Write("tree.flent", Tree());
    // The reason names the last entry that was reached, not the path asked for: /20/23 fails at
    // /20, and /20/21/1 at /20/21. A list needs an index before the next tag, so /6/7 fails though
    // member 0 has a child 7.
    const std::vector<PathCase> missing = {
        {"/30", "/ has no child with tag 30"},
        {"/20/23", "/20 has no child with tag 23"},
        {"/20/21/1", "/20/21 is a int32, which holds no entries"},
        {"/6[3]", "the list /6 has 3 members"},
        {"/20[0]", "/20 is a block, not a list: it has no members"},
        {"/6/7", "/6 is a list, which holds no entries"},
    };
    for (const PathCase& c : missing) {
        SCOPED_TRACE(c.path);
        for (const char* sub : {"dump", "json"}) {
            const Outcome o = Flent({sub, "--path", c.path, file});
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err, "flent: " + file + ": no entry at " + c.path + ": " + c.out + "\n");
        }
        const Outcome g = Flent({"get", file, c.path});
        EXPECT_EQ(g.status, 1);
        EXPECT_EQ(g.err, "flent: " + file + ": no entry at " + c.path + ": " + c.out + "\n");
    }
    // These fail as text, before any entry is looked for, so the status is 2 and not the 1 of a
    // missing entry. Note /1024 beside /30 above: 1024 is refused as a tag, while 30 is a proper
    // tag that the root does not have.
    for (const char* bad :
         {"", "20", "/20/", "//", "/1024", "/6[", "/6[x]", "/6[1", "/6]", "/20 ", "/-1"}) {
        SCOPED_TRACE(bad);
        const Outcome o = Flent({"dump", "--path", bad, file});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("bad entry path \"" + std::string(bad) + "\""), std::string::npos)
            << o.err;
        EXPECT_EQ(Flent({"get", file, bad}).status, 2);
    }
}

TEST(FlentGet, GivesOneValueRawOrAsJson) {
    const TempDir dir;
    const std::string file = dir.Write("tree.flent", Tree());
    // Strings and blobs come out byte for byte with nothing added: the line feed after hello is
    // the string's own, and the blob ends at its z. Numbers are written one to a line, each with a
    // line feed.
    const std::vector<PathCase> raw = {
        {"/5", "hello\n"},        {"/8", std::string("\0\xFFz", 3)},
        {"/20/21", "1\n-2\n3\n"}, {"/20/22", "1.5\n-0\n"},
        {"/6[0]/7", "4\n5\n"},    {"/9", "2.5\nnan:0x7FF8000000000001\n"},
    };
    for (const PathCase& c : raw) {
        SCOPED_TRACE(c.path);
        const Outcome o = Flent({"get", file, c.path});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
    }
    // Finite numbers become JSON numbers. Values JSON cannot carry exactly as such, here a
    // negative zero and a NaN, become strings of their bits: 8 hex digits for a float, 16 for a
    // double.
    const std::vector<PathCase> asJson = {
        {"/5", "\"hello\\n\"\n"},  // a line feed is a control character: base64
        {"/8", "{\"base64\": \"AP96\"}\n"},
        {"/20/21", "[1, -2, 3]\n"},
        {"/20/22", "[1.5, \"0x80000000\"]\n"},
        {"/9", "[2.5, \"0x7FF8000000000001\"]\n"},
    };
    for (const PathCase& c : asJson) {
        SCOPED_TRACE(c.path);
        const Outcome o = Flent({"get", "--json", file, c.path});
        EXPECT_EQ(o.status, 0) << o.err;
        // The string's six bytes, line feed included, give eight base64 characters without
        // padding.
        if (c.path == "/5") {
            EXPECT_EQ(o.out, "{\"base64\": \"aGVsbG8K\"}\n");
            continue;
        }
        EXPECT_EQ(o.out, c.out);
    }
    // These paths are well formed and lead to an entry, but a block or list has no single value to
    // give. That makes it status 1 with a message, not bad usage.
    for (const std::string container : {"/", "/20", "/6", "/6[1]"}) {
        SCOPED_TRACE(container);
        const Outcome o = Flent({"get", file, container});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(container + " is a "), std::string::npos) << o.err;
    }
}

// A blob that only reserves its bytes has none to give: nothing, or null.
TEST(FlentGet, AReservedBlobGivesNoBytes) {
    const TempDir dir;
    // The blob has a length but no "base64", which build accepts as a reservation of 5 bytes. A
    // blob with neither is refused, as StillRefusesWhatNoDataCanSay shows.
    const std::string doc = dir.Write(
        "r.json",
        R"({"root": {"tag": 1, "kind": "block", "children": [{"tag": 4, "kind": "blob", "length": 5}]}})");
    const std::string file = (dir.path() / "r.flent").string();
    ASSERT_EQ(Flent({"build", doc, "-o", file}).status, 0);
    // What the writer reserves reads back as zero bytes.
    EXPECT_EQ(Flent({"get", file, "/4"}).out, std::string(5, '\0'));
}

// ------------------------------------------------------------------- diff

struct DiffCase {
    const char* what;
    std::string a, b;
    std::vector<std::string> options;
    // 0 when the files are the same under the options, 1 when they differ. Status 2 is left to
    // TroubleIsStatusTwo.
    int status;
    // One line for each difference. NamesEachDifferenceWithItsPath counts the line feeds to learn
    // how many records --json must give, so an expected text must not leave out the last one.
    std::string out;
};

// `layout` must match the one `b` was built with; the default fits the bodies of layout 0 that
// most cases use.
std::string One(const BlockBody& b, int layout = 0, uint32_t key = 0) {
    return StreamOf(layout, b, key);
}

std::vector<DiffCase> DiffCases() {
    const auto body = [] { return BlockBody(0); };
    std::vector<DiffCase> c;
    // Tree() holds a NaN, which is unequal to itself as a number, so this case passes only because
    // elements are compared by their bits.
    c.push_back({"the same file", Tree(), Tree(), {}, 0, ""});
    {
        BlockBody a = body(), b = body();
        // User byte 3 is set only in B, and A's unset byte counts as 0, hence "0 vs 1". The number
        // 2 is the same in both and is not mentioned.
        a.Name("x").Number(2).UserByte(1, 9).End();
        b.Name("y").Number(2).UserByte(1, 8).UserByte(3, 1).End();
        c.push_back({"block fields",
                     One(a),
                     One(b),
                     {},
                     1,
                     "/: name: \"x\" vs \"y\"\n/: user[1]: 9 vs 8\n/: user[3]: 0 vs 1\n"});
    }
    {
        BlockBody a = body(), b = body();
        // Children are paired by tag, not by content: the same string under tags 4 and 5 counts as
        // one entry missing on each side. Where the kinds differ, as at /3, nothing more is said
        // about the entry.
        a.Ints(3, {1}).Str16(4, "s").End();
        b.Lngs(3, {1}).Str16(5, "s").End();
        c.push_back({"kind, only in A, only in B",
                     One(a),
                     One(b),
                     {},
                     1,
                     "/3: kind: int16 vs int32\n/4: only in A (string)\n/5: only in B (string)\n"});
    }
    {
        BlockBody a = body(), b = body();
        // Only the elements both sides have are compared: of the first 4, indices 1 (2 vs 0) and 3
        // (4 vs 0) differ. The fifth element of B shows in the count line alone.
        a.Block(2).Lngs(3, {1, 2, 3, 4}).End().End();
        b.Block(2).Lngs(3, {1, 0, 3, 0, 5}).End().End();
        c.push_back({"count and elements",
                     One(a),
                     One(b),
                     {},
                     1,
                     "/2/3: count: 4 vs 5\n/2/3: elements: 2 of 4 differ, first [1]: 2 vs 0\n"});
    }
    {
        BlockBody a = body(), b = body();
        // For equal lengths the rest of each string from the first differing byte is shown, even
        // where later bytes agree again ("ef"). For unequal lengths only the length is reported.
        a.Str16(2, "abcdef").Blob16(3, "xy").End();
        b.Str16(2, "abcxef").Blob16(3, "xyz").End();
        c.push_back({"bytes and length",
                     One(a),
                     One(b),
                     {},
                     1,
                     "/2: bytes from offset 3: \"def\" vs \"xef\"\n/3: length: 2 vs 3\n"});
    }
    {
        BlockBody a = body(), b = body();
        // Both children are equal once paired by tag, so the order is the only difference and gets
        // a single line at the parent.
        a.Ints(2, {1}).Ints(3, {1}).End();
        b.Ints(3, {1}).Ints(2, {1}).End();
        c.push_back({"order of children", One(a), One(b), {}, 1, "/: children in another order\n"});
    }
    {
        BlockBody a = body(), b = body();
        // Members have no tag of their own and are paired by index. The extra member of A appears
        // only in the member count, and member 0 is still compared inside.
        a.Member(6).Ints(1, {1}).End().Member(6).End().End();
        b.Member(6).Ints(1, {2}).End().End();
        c.push_back({"list members",
                     One(a),
                     One(b),
                     {},
                     1,
                     "/6: members: 2 vs 1\n/6[0]/1: elements: 1 of 1 differ, first [0]: 1 vs 2\n"});
    }
    // Floats: exactly by bit pattern; with a tolerance, numerically.
    BlockBody fa = body(), fb = body();
    // Exactly compared, index 0 differs by the sign of zero and index 1 by value, so 2 of 3
    // differ.
    fa.Flts(2, {0.0f, 1.0f, 100.0f}).End();
    fb.Flts(2, {-0.0f, 1.0001f, 100.0f}).End();
    c.push_back({"floats exactly",
                 One(fa),
                 One(fb),
                 {},
                 1,
                 "/2: elements: 2 of 3 differ, first [0]: 0 vs -0\n"});
    // With a tolerance the two zeros are numerically equal, so the first difference moves to index
    // 1, where about 1e-4 is still more than 1e-5.
    c.push_back({"floats, atol too small",
                 One(fa),
                 One(fb),
                 {"--atol", "1e-5"},
                 1,
                 "/2: elements: 1 of 3 differ, first [1]: 1 vs 1.0001\n"});
    c.push_back({"floats within atol", One(fa), One(fb), {"--atol", "2e-4"}, 0, ""});
    // The relative tolerance is scaled by the values compared: 2e-4 of about 1 is 2e-4, more than
    // the difference of about 1e-4.
    c.push_back({"floats within rtol", One(fa), One(fb), {"--rtol", "2e-4"}, 0, ""});
    {
        // NaNs: the same bits are equal, other payloads are not, whatever the tolerance.
        BlockBody a = body(), b = body();
        // The array is written as raw words so that the NaN payloads reach the stream unchanged.
        // Index 0 has the same bits on both sides and is equal; index 1 differs in its last bits,
        // and even tolerances of 1 do not cover that.
        a.Hdr(WT_FLT_U16, 0, 2).U16(2).U32(0x7FC00001u).U32(0x7FC00001u).End();
        b.Hdr(WT_FLT_U16, 0, 2).U16(2).U32(0x7FC00001u).U32(0x7FC00002u).End();
        c.push_back({"NaN payloads",
                     One(a),
                     One(b),
                     {"--rtol", "1", "--atol", "1"},
                     1,
                     "/2: elements: 1 of 2 differ, first [1]: nan:0x7FC00001 vs nan:0x7FC00002\n"});
    }
    {
        // The two bodies hold the same entry in different layouts, so the tree gives no difference
        // and only the header lines remain. The three cases below then take these away one option
        // at a time.
        BlockBody a(0), b(2);
        a.Ints(2, {1}).End();
        b.Ints(2, {1}).End();
        const std::string va = One(a, 0, 0), vb = One(b, 2, 0x1234);
        c.push_back({"variant and key",
                     va,
                     vb,
                     {},
                     1,
                     "header: variant: 0 vs 2\nheader: word 3 (key): 0x00000000 vs 0x00001234\n"});
        c.push_back({"variant ignored",
                     va,
                     vb,
                     {"--ignore-variant"},
                     1,
                     "header: word 3 (key): 0x00000000 vs 0x00001234\n"});
        c.push_back(
            {"variant and key ignored", va, vb, {"--ignore-variant", "--ignore-key"}, 0, ""});
    }
    return c;
}

TEST(FlentDiff, NamesEachDifferenceWithItsPath) {
    const TempDir dir;
    for (const DiffCase& c : DiffCases()) {
        SCOPED_TRACE(c.what);
        const std::string a = dir.Write("a.flent", c.a);
        const std::string b = dir.Write("b.flent", c.b);
        std::vector<std::string> args = {"diff"};
        // The options go between the verb and the files, which leaves position 1 free for --brief
        // and --json further down.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(a);
        args.push_back(b);
        const Outcome o = Flent(args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, c.out);

        // --brief: one line when they differ, nothing when not; the same status.
        args.insert(args.begin() + 1, "--brief");
        const Outcome brief = Flent(args);
        EXPECT_EQ(brief.status, c.status);
        EXPECT_EQ(brief.out, c.status == 0 ? "" : a + " and " + b + " differ\n");

        // --json: as many differences as lines, the same paths.
        args[1] = "--json";
        // --json has taken the place of --brief in the argument list, so this run gives the full
        // list of differences with the case's own options still in force.
        const Outcome j = Flent(args);
        EXPECT_EQ(j.status, c.status);
        const json doc = json::parse(j.out);
        EXPECT_EQ(doc["same"], c.status == 0);
        size_t lines = 0;
        for (const char ch : c.out)
            lines += ch == '\n' ? 1 : 0;
        // Only the number of differences is checked here; the fields of the records are checked in
        // JsonCarriesValuesAsValues.
        ASSERT_EQ(doc["differences"].size(), lines);
    }
}

TEST(FlentDiff, JsonCarriesValuesAsValues) {
    const TempDir dir;
    BlockBody a(0), b(0);
    a.Block(2).Flts(3, {1.0f, 2.0f}).Str16(4, "ab").End().End();
    b.Block(2).Flts(3, {1.0f, -0.0f}).Str16(4, "ac").End().End();
    const std::string fa = dir.Write("a.flent", One(a));
    const std::string fb = dir.Write("b.flent", One(b));
    const Outcome o = Flent({"diff", "--json", fa, fb});
    EXPECT_EQ(o.status, 1);
    // Values keep their JSON types: 2.0 is a number, while the negative zero is a string of its
    // bits. For bytes, `offset` 1 is where "ab" and "ac" part, and `a` and `b` hold the rest from
    // there.
    EXPECT_EQ(json::parse(o.out),
              json::parse(R"({"a": ")" + fa + R"(", "b": ")" + fb + R"(", "same": false,
                  "differences": [
                    {"path": "/2/3", "what": "elements", "a": 2.0, "b": "0x80000000",
                     "differing": 1, "compared": 2, "first": 1},
                    {"path": "/2/4", "what": "bytes", "a": "b", "b": "c", "offset": 1}]})"));
    // Together the two options leave only the names and the verdict; the "differences" array is
    // absent, not empty.
    const Outcome brief = Flent({"diff", "--json", "--brief", fa, fb});
    EXPECT_EQ(json::parse(brief.out),
              json::parse(R"({"a": ")" + fa + R"(", "b": ")" + fb + R"(", "same": false})"));
}

// Trouble is status 2, as for diff(1): a file that cannot be read, a read
// with errors (what was read is still compared), bad usage.
TEST(FlentDiff, TroubleIsStatusTwo) {
    const TempDir dir;
    const std::string good = dir.Write("good.flent", Tree());
    const std::string missing = (dir.path() / "absent.flent").string();
    Outcome o = Flent({"diff", good, missing});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "flent: " + missing + ": cannot be read: no such file\n");

    BlockBody d(0);
    // Two entries with the same tag in one block make the read report an error, yet leave a tree
    // that can be compared.
    d.Ints(5, {1}).Ints(5, {2}).End();
    const std::string damaged = dir.Write("damaged.flent", StreamOf(0, d));
    // The file is compared with itself, so no difference is printed, but the read error still
    // turns the status from 0 into 2.
    o = Flent({"diff", damaged, damaged});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("the read had 1 error"), std::string::npos) << o.err;

    EXPECT_EQ(Flent({"diff", good}).status, 2);
    EXPECT_EQ(Flent({"diff", "--rtol", "-1", good, good}).status, 2);
    EXPECT_EQ(Flent({"diff", "--atol", "x", good, good}).status, 2);
}

// ------------------------------------------------------------------ build

// Lengths and counts left out are taken from the data: the same stream as
// with them given.
TEST(FlentBuild, TakesLeftOutLengthsAndCountsFromTheData) {
    const TempDir dir;
    // The string has 5 characters but length 6, because the escaped letter takes two bytes in
    // UTF-8. A length taken from the text must therefore count encoded bytes, and a blob's must
    // count decoded ones: "AP8=" is 2.
    const std::string full =
        dir.Write("full.json", R"({"root": {"tag": 1, "kind": "block", "children": [
  {"tag": 2, "kind": "string", "length": 6, "text": "h\u00e9llo"},
  {"tag": 3, "kind": "blob", "length": 2, "base64": "AP8="},
  {"tag": 4, "kind": "float", "count": 2, "elements": [1.5, "0x7FC00001"]},
  {"tag": 5, "kind": "double", "count": 1, "elements": [-2.5]},
  {"tag": 6, "kind": "list", "members": [{"children": [
    {"tag": 7, "kind": "int16", "count": 3, "elements": [1, 2, 3]},
    {"tag": 8, "kind": "string", "length": 0, "text": ""}]}]},
  {"tag": 9, "kind": "int32", "count": 1, "elements": [7]}]}})");
    // The elements before the kind take the checking path.
    const std::string bare =
        dir.Write("bare.json", R"({"root": {"tag": 1, "kind": "block", "children": [
  {"tag": 2, "kind": "string", "text": "h\u00e9llo"},
  {"tag": 3, "kind": "blob", "base64": "AP8="},
  {"tag": 4, "kind": "float", "elements": [1.5, "0x7FC00001"]},
  {"tag": 5, "kind": "double", "elements": [-2.5]},
  {"tag": 6, "kind": "list", "members": [{"children": [
    {"tag": 7, "kind": "int16", "elements": [1, 2, 3]},
    {"tag": 8, "kind": "string", "text": ""}]}]},
  {"elements": [7], "tag": 9, "kind": "int32"}]}})");
    const std::string a = (dir.path() / "a.flent").string();
    const std::string b = (dir.path() / "b.flent").string();
    // An ASSERT, because without this file the comparison of the two streams below would mean
    // nothing.
    ASSERT_EQ(Flent({"build", full, "-o", a}).status, 0);
    const Outcome o = Flent({"build", bare, "-o", b});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadAll(a), ReadAll(b));
    if (POSIX_TESTS) {
        const std::string c = (dir.path() / "c.flent").string();
        // `cat` makes the standard input a pipe, which cannot be rewound, so the left-out lengths
        // and counts have to be found without reading the document twice.
        EXPECT_EQ(Shell("cat " + ShellQuoted(bare) + " | " + ShellQuoted(ProgramPath("flent")) +
                        " build /dev/stdin -o " + ShellQuoted(c)),
                  0);
        EXPECT_EQ(ReadAll(c), ReadAll(a));
    }
}

TEST(FlentBuild, StillRefusesWhatNoDataCanSay) {
    const TempDir dir;
    const std::string out = (dir.path() / "out.flent").string();
    // The opening text put before each child is 50 characters long, so the child starts at column
    // 51. A missing field is reported there, at the object; a wrong length or count is reported at
    // its value, such as the 2 of "count" 38 characters into the child, column 88.
    const std::vector<PathCase> cases = {
        {R"({"tag": 5, "kind": "blob"})",
         "line 1, column 51 ($.root.children[0]): missing field \"length\""},
        {R"({"tag": 5, "kind": "string"})",
         "line 1, column 51 ($.root.children[0]): a string needs \"text\" or \"base64\""},
        {R"({"tag": 5, "kind": "int32", "count": 1})",
         "line 1, column 51 ($.root.children[0]): missing field \"elements\""},
        {R"({"tag": 5, "kind": "int32", "count": 2, "elements": [1]})",
         "line 1, column 88 ($.root.children[0].count): count 2 does not match the 1 elements"},
        {R"({"tag": 5, "kind": "string", "length": 1, "text": "ab"})",
         "line 1, column 90 ($.root.children[0].length): length 1 does not match the 2 bytes"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string in = dir.Write(
            "bad.json", R"({"root": {"tag": 1, "kind": "block", "children": [)" + c.path + "]}}");
        const Outcome o = Flent({"build", in, "-o", out});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "flent: " + in + ": " + c.out + "\n");
        // All cases share one output path, so a file left behind by a refused document would show
        // here, whether the error lies in the first field or comes to light only when the data has
        // been read.
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
}  // namespace flent::test
