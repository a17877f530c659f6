// SPDX-License-Identifier: Apache-2.0
// The tool's own findings and `check --strict`: a stream cut anywhere, with
// bytes after its root, with a magic word naming no variant or shorter than
// its header is never passed as sound; without --strict the findings are
// notes that leave the exit status alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/tools/flent_fixtures.h"

namespace flent::test {
namespace {

using nlohmann::json;

// Every cut of every sample but the one that is already cut: with --strict
// each gives an error (the library's or a finding) or cannot be read, and
// the status is 1. The cuts that keep the whole header are the 193 the
// issue counted, 25 of which the library reads without a word.
TEST(FlentStrict, EveryTruncationOfEverySampleIsAnError) {
    const TempDir dir;
    std::vector<std::string> cuts;
    size_t pastHeader = 0;
    for (const auto& sample : SampleFiles()) {
        if (sample.filename() == "truncated.flent") continue;
        const std::string bytes = ReadAll(sample);
        ASSERT_FALSE(bytes.empty());
        for (size_t n = 0; n < bytes.size(); ++n) {
            cuts.push_back(dir.Write(sample.stem().string() + "-" + std::to_string(n) + ".flent",
                                     bytes.substr(0, n)));
            if (n >= 28) ++pastHeader;
        }
    }
    EXPECT_EQ(pastHeader, 193u);
    std::vector<std::string> args = {"check", "--strict", "--json", "-j", "4"};
    args.insert(args.end(), cuts.begin(), cuts.end());
    const Outcome strict = Flent(args);
    EXPECT_EQ(strict.status, 1);
    const json doc = json::parse(strict.out);
    ASSERT_EQ(doc["files"].size(), cuts.size());
    size_t i = 0;
    for (const json& f : doc["files"]) {
        SCOPED_TRACE(cuts[i++]);
        if (!f["readable"].get<bool>()) continue;
        bool error = false;
        for (const json& d : f["diagnostics"])
            error = error || d["severity"] == 16;
        EXPECT_TRUE(error) << f.dump();
    }
    EXPECT_EQ(doc["summary"]["sound"], 0);
    EXPECT_EQ(doc["summary"]["with_warnings"], 0);

    // Without --strict nothing of this is an error, but every cut that
    // reads says something.
    args.erase(args.begin() + 1);
    const json plain = json::parse(Flent(args).out);
    for (const json& f : plain["files"]) {
        SCOPED_TRACE(f["file"].get<std::string>());
        EXPECT_FALSE(f["diagnostics"].empty());
    }
    EXPECT_EQ(plain["summary"]["sound"], 0);
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // after "FILE: ", with --strict
};

std::string Garbage() {
    BlockBody b(0);
    b.Ints(5, {1}).End();
    return StreamOf(0, b) + std::string(17, '\x5A');
}

std::string WithMagic(uint32_t magic) {
    BlockBody b(0);
    b.Ints(5, {1}).End();
    const uint32_t words[6] = {0, 0, 0, 0, 0, 0};
    return StreamOf(0, b, words, 1, magic);
}

std::string CutTwoBlocksDown() {
    BlockBody b(0);
    b.Block(7).Block(8).Ints(5, {1});  // no end markers: the stream ends here
    return StreamOf(0, b);
}

std::string CutInVariant2() {
    BlockBody b(2);
    b.Block(700).Hdr(0, SC_STR16, 9).U16(10).Raw({'a', 'b', 'c'});
    return StreamOf(2, b);
}

// Sub-code 8 (which layout 0's count field cannot hold) is no form the
// reader knows: passed over with severity 8.
std::string UnknownSubCode() {
    BlockBody b(2);
    b.Block(12).Hdr(0, 8, 3).End().End();
    return StreamOf(2, b);
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"17 bytes after the root",
         Garbage(),
         {"error 16 1002 17 0 at byte 36: 17 bytes follow the root's end marker",
          "1 diagnostic, highest severity 16 (error)"}},
        {"magic word 0xDEADBEEF",
         WithMagic(0xDEADBEEFu),
         {"error 16 1003 57005 48879 at byte 0: the magic word 0xDEADBEEF names no layout "
          "variant (it reads as variant 0)",
          "1 diagnostic, highest severity 16 (error)"}},
        {"magic word of variant 3",
         WithMagic(0x12EF54DFu),
         {"error 16 1003 4847 21727 at byte 0: the magic word 0x12EF54DF names no layout "
          "variant (it reads as variant 0)",
          "1 diagnostic, highest severity 16 (error)"}},
        {"magic word of variant 2 read in layout 0",
         WithMagic(0x12EF54DEu),
         // Variant 2's words are 4 bytes: the 2-byte words are misread, but
         // the magic word itself names a variant.
         {}},
        {"a severity-8 diagnostic, no finding",
         UnknownSubCode(),
         {"skipped 8 5 8 12 at byte 40 in /12: unknown sub-code of wire type 0; word passed over",
          "1 diagnostic, highest severity 8 (skipped)"}},
        {"20 bytes",
         WithMagic(0x12EF54DCu).substr(0, 20),
         {"error 16 1004 20 30 at byte 20: the stream is shorter than its header and the root's "
          "opening word (20 bytes of 30)",
          "cannot be read: the file header is cut short (20 of 28 bytes)"}},
        {"cut at a word two blocks down",
         CutTwoBlocksDown(),
         {"error 16 1001 3 0 at byte 38 in /7/8: the stream ends before the root's end marker "
          "(3 blocks left open)",
          "1 diagnostic, highest severity 16 (error)"}},
        {"cut inside a string in variant 2",
         CutInVariant2(),
         {"error 16 14 9 2 at byte 45 in /700: text cut short in its last partial chunk",
          "error 16 1001 2 0 at byte 45 in /700: the stream ends before the root's end marker "
          "(2 blocks left open)",
          "2 diagnostics, highest severity 16 (error)"}},
    };
    return cases;
}

TEST(FlentStrict, FindingsAreExactRecords) {
    const TempDir dir;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("case.flent", c.bytes);
        const Outcome strict = Flent({"check", "--strict", path});
        if (c.lines.empty()) {
            const Outcome plain = Flent({"check", path});
            EXPECT_EQ(plain.out.find(" 1003 "), std::string::npos) << plain.out;
            continue;
        }
        std::string want;
        bool error = false;
        for (const std::string& line : c.lines) {
            want += path + ": " + line + "\n";
            error = error || line.rfind("error ", 0) == 0 || line.rfind("cannot ", 0) == 0;
        }
        EXPECT_EQ(strict.out, want);
        EXPECT_EQ(strict.status, error ? 1 : 0);
        EXPECT_EQ(strict.err, "");
    }
}

// Without --strict a finding is a note: the same record at severity 1, and
// the status the library's diagnostics alone give.
TEST(FlentStrict, WithoutStrictFindingsAreNotes) {
    const TempDir dir;
    const std::string path = dir.Write("garbage.flent", Garbage());
    const Outcome o = Flent({"check", path});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, path +
                         ": note 1 1002 17 0 at byte 36: 17 bytes follow the root's end marker\n" +
                         path + ": 1 diagnostic, highest severity 1 (note)\n");

    const std::string cut = dir.Write("cut.flent", CutTwoBlocksDown());
    const Outcome info = Flent({"info", "--json", cut});
    EXPECT_EQ(info.status, 0);
    const json doc = json::parse(info.out);
    const json finding = {
        {"severity", 1},
        {"code", 1001},
        {"arg1", 3},
        {"arg2", 0},
        {"message", "the stream ends before the root's end marker (3 blocks left open)"},
        {"severity_name", "note"},
        {"offset", 38},
        {"path", "/7/8"}};
    EXPECT_EQ(doc["findings"], json::array({finding}));
    EXPECT_EQ(doc["max_severity"], 1);

    const Outcome strictInfo = Flent({"info", "--strict", cut});
    EXPECT_EQ(strictInfo.status, 1);
    EXPECT_NE(strictInfo.out.find("\nfinding: error 16 1001 3 0 at byte 38 in /7/8: the stream "
                                  "ends before the root's end marker (3 blocks left open)\n"),
              std::string::npos)
        << strictInfo.out;
    EXPECT_EQ(strictInfo.err,
              "flent: " + cut + ": the read had 1 error (flent check lists them)\n");
}

TEST(FlentStrict, HelpNamesTheFindings) {
    const Outcome o = Flent({"check", "--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* name :
         {"--strict", "1001 FINDING_ROOT_NOT_CLOSED", "1002 FINDING_BYTES_AFTER_ROOT",
          "1003 FINDING_MAGIC_NO_VARIANT", "1004 FINDING_HEADER_CUT"})
        EXPECT_NE(o.out.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace flent::test
