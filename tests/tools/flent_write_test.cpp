// SPDX-License-Identifier: Apache-2.0
// flent convert and flent build as separate processes: bytes against streams
// written by hand, every variant and back, the header words and the key, a
// damaged file salvaged, and both JSON round trips over every sample,
// hand-built stream and fuzz-corpus stream.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/flent_fixtures.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The same tree in the writer's own form (attributes first, name, number,
// user bytes in slot order; the shortest count forms), in one layout.
std::string Canonical(int layout, uint32_t key) {
    BlockBody b(layout);
    b.Name("top").Number(3).UserByte(1, 0x11).UserByte(6, 0x66);
    b.Ints(4, {1, 2}).Flts(5, {2.5f, -1.0f}, key).Lngs(6, {-7});
    b.Block(7).Str16(8, "abc").End();
    b.Member(9).Blob16(10, "xy").End().Member(9).Number(2).End();
    b.Array32(11, 4).F64(0.25, key);
    b.End();
    return StreamOf(layout, b, key);
}

std::string Convert(const TempDir& dir, const std::string& in, const std::string& name,
                    const std::vector<std::string>& extra = {}) {
    const std::string out = (dir.path() / name).string();
    std::vector<std::string> args = {"convert", in, "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome o = Flent(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    return ReadAll(out);
}

TEST(FlentConvert, WritesTheBytesOfAStreamWrittenByHand) {
    const TempDir dir;
    for (int from = 0; from < 3; ++from) {
        const std::string in = dir.Write("in" + std::to_string(from), Canonical(from, 0));
        for (int to = 0; to < 3; ++to) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            EXPECT_EQ(Convert(dir, in, "out", {"--variant", std::to_string(to)}), Canonical(to, 0));
        }
        // Without --variant the input's variant stays.
        EXPECT_EQ(Convert(dir, in, "same"), Canonical(from, 0));
    }
}

TEST(FlentConvert, AnotherKeyScramblesTheFloatsAgain) {
    const TempDir dir;
    const std::string plain = dir.Write("plain", Canonical(0, 0));
    const std::string keyed = dir.Write("keyed", Canonical(0, 0x3C5AA5C3u));
    EXPECT_EQ(Convert(dir, plain, "a", {"--key", "0x3C5AA5C3"}), Canonical(0, 0x3C5AA5C3u));
    EXPECT_EQ(Convert(dir, keyed, "b", {"--key", "0"}), Canonical(0, 0));
    EXPECT_EQ(Convert(dir, keyed, "c", {"--key", "1012573635", "--variant", "2"}),
              Canonical(2, 0x3C5AA5C3u));
}

TEST(FlentConvert, CopiesTheHeaderWords) {
    BlockBody b(0);
    b.End();
    const uint32_t words[6] = {11, 22, 33, 44, 55, 66};
    const TempDir dir;
    const std::string in = dir.Write("in", StreamOf(0, b, words, 1, 0x12EF54DCu));
    const std::string out = Convert(dir, in, "out", {"--variant", "1", "--key", "7"});
    const uint32_t expected[6] = {11, 22, 7, 44, 55, 66};
    BlockBody b1(1);
    b1.End();
    EXPECT_EQ(out, StreamOf(1, b1, expected, 1, 0x12EF54DDu));
}

// Every variant and back gives what a direct write gives, and the sizes info
// predicts are the sizes written.
TEST(FlentConvert, EveryVariantAndBack) {
    const TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::path& p : SampleFiles())
        files.push_back({p.filename().string(), p.string()});
    for (const NamedStream& s : HandBuiltStreams())
        files.push_back({s.name, dir.Write(s.name, s.bytes)});
    for (const auto& [name, path] : files) {
        SCOPED_TRACE(name);
        const json info = json::parse(Flent({"info", "--json", path}).out);
        const int layout = info["variant"].get<int>() <= 2 ? info["variant"].get<int>() : 0;
        const std::string v = std::to_string(layout);
        const std::string direct = (dir.path() / "direct").string();
        const int directStatus = Flent({"convert", path, "-o", direct, "--variant", v}).status;
        for (int to = 0; to < 3; ++to) {
            SCOPED_TRACE(to);
            const std::string there = (dir.path() / "there").string();
            const std::string back = (dir.path() / "back").string();
            EXPECT_EQ(Flent({"convert", path, "-o", there, "--variant", std::to_string(to)}).status,
                      directStatus);
            EXPECT_EQ(info["stream_size"][std::to_string(to)], fs::file_size(there));
            EXPECT_EQ(Flent({"convert", there, "-o", back, "--variant", v}).status, 0);
            EXPECT_EQ(ReadAll(back), ReadAll(direct));
        }
    }
}

// A damaged file is written as far as it was read; the status says so.
TEST(FlentConvert, SalvagesADamagedFile) {
    BlockBody b(0);
    b.Str16(1, "kept").Block(2).Str16(3, "abcdef");
    std::string bytes = StreamOf(0, b);
    bytes.resize(bytes.size() - 3);  // cut inside the nested string
    const TempDir dir;
    const std::string in = dir.Write("cut.flent", bytes);
    const std::string out = (dir.path() / "out").string();
    const Outcome o = Flent({"convert", in, "-o", out});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flent: " + in + ": the read had 1 error (flent check lists them)\nflent: " +
                         out + ": holds what was read before the errors\n");
    BlockBody salvaged(0);
    salvaged.Str16(1, "kept").Block(2).Str16(3, "abc").End().End();
    EXPECT_EQ(ReadAll(out), StreamOf(0, salvaged));
}

TEST(FlentConvert, WritesNothingForAFileThatCannotBeRead) {
    const TempDir dir;
    const std::string in = dir.Write("tiny", std::string("\xDC\x54\xEF\x12", 4));
    const std::string out = (dir.path() / "out").string();
    const Outcome o = Flent({"convert", in, "-o", out});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "flent: " + in + ": cannot be read: the file header is cut short (4 of 28 bytes)\n");
    EXPECT_FALSE(fs::exists(out));
}

// build(json(f)) is convert(f); json(build(json(f))) is json(f).
TEST(FlentJsonRoundTrip, OverEverySampleFixtureAndCorpusStream) {
    const TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::path& p : SampleFiles())
        files.push_back({p.filename().string(), p.string()});
    for (const NamedStream& s : HandBuiltStreams())
        files.push_back({s.name, dir.Write(s.name, s.bytes)});
    for (const NamedStream& s : CorpusStreams())
        files.push_back({"corpus " + s.name, dir.Write("corpus-" + s.name, s.bytes)});
    size_t roundTripped = 0, duplicateTags = 0;
    for (const auto& [name, path] : files) {
        SCOPED_TRACE(name);
        const std::string doc = (dir.path() / "doc.json").string();
        const Outcome j = Flent({"json", path, "-o", doc});
        const Outcome check = Flent({"check", path});
        if (check.out.find(": cannot be read: ") != std::string::npos) {
            EXPECT_EQ(j.status, 1);
            EXPECT_FALSE(fs::exists(doc));
            continue;
        }
        EXPECT_EQ(j.status, check.status);
        const std::string built = (dir.path() / "built").string();
        const std::string converted = (dir.path() / "converted").string();
        EXPECT_EQ(Flent({"build", doc, "-o", built}).status, 0);
        Flent({"convert", path, "-o", converted});
        EXPECT_EQ(ReadAll(built), ReadAll(converted));
        const Outcome again = Flent({"json", built});
        if (again.status != 0) {
            // A tree with two children of one tag in a block (made from tags
            // above 1023, which entries keep only the low 10 bits of) cannot
            // be written so that it reads back alike: the second is a
            // repeated tag then.
            EXPECT_NE(Flent({"check", built}).out.find(": error 16 29 "), std::string::npos);
            ++duplicateTags;
            continue;
        }
        EXPECT_EQ(again.out, ReadAll(doc));
        ++roundTripped;
    }
    EXPECT_GT(roundTripped, 20u);
    EXPECT_EQ(duplicateTags, 2u);  // the corpus's forms-v1 and forms-v2
}

TEST(FlentBuild, VariantAndKeyOverrideTheDocument) {
    const TempDir dir;
    const std::string in = dir.Write("in", Canonical(0, 0x01010101u));
    const std::string doc = (dir.path() / "doc.json").string();
    ASSERT_EQ(Flent({"json", in, "-o", doc}).status, 0);
    const std::string out = (dir.path() / "out").string();
    const Outcome o = Flent({"build", doc, "-o", out, "--variant", "2", "--key", "0x02020202"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadAll(out), Canonical(2, 0x02020202u));
}

// The keys of an object may come in any order, and a key given twice counts
// with its last value, as in any JSON reader's value tree: every document
// here is Canonical's tree.
TEST(FlentBuild, TakesTheKeysOfAnObjectInAnyOrder) {
    const auto doc = [](const std::string& firstChild) {
        return R"({"root": {"children": [)" + firstChild + R"(,
  {"tag": 5, "kind": "float", "elements": [2.5, -1], "count": 2},
  {"count": 1, "kind": "int32", "elements": [-7], "tag": 6},
  {"children": [{"text": "abc", "length": 3, "kind": "string", "tag": 8}], "kind": "block",
   "tag": 7},
  {"members": [{"children": [{"base64": "eHk=", "kind": "blob", "length": 2, "tag": 10}]},
               {"children": [], "number": 2}], "kind": "list", "tag": 9},
  {"kind": "double", "tag": 11, "count": 1, "elements": [0.25]}],
  "user_bytes": {"6": 102, "1": 17}, "number": 3, "name": "top", "kind": "block", "tag": 1},
  "header_words": [0, 0, 16843009, 0, 0, 0], "variant": 0})";
    };
    const std::vector<std::pair<const char*, std::string>> docs = {
        {"shuffled", doc(R"({"kind": "int16", "elements": [1, 2], "count": 2, "tag": 4})")},
        {"elements before the kind",
         doc(R"({"elements": [1, 2], "count": 2, "kind": "int16", "tag": 4})")},
        {"a tag twice", doc(R"({"tag": 99, "kind": "int16", "elements": [1, 2], "count": 2, )"
                            R"("tag": 4})")},
    };
    const TempDir dir;
    for (const auto& [what, text] : docs) {
        SCOPED_TRACE(what);
        const std::string in = dir.Write("doc.json", text);
        const std::string out = (dir.path() / "out").string();
        const Outcome o = Flent({"build", in, "-o", out});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(ReadAll(out), Canonical(0, 0x01010101u));
    }
}

}  // namespace
}  // namespace flent::test
