// SPDX-License-Identifier: Apache-2.0
// The committed sample files: make-examples writes exactly them, and each one
// is the byte sequence written out here by hand from the format's rules.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/stream_helpers.h"
#include "tests/tools/tool_fixtures.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order; the set makes two folders comparable. Files with other
// extensions are passed over, and a missing folder throws.
std::set<std::string> SampleNames(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".flent") names.insert(e.path().filename().string());
    }
    return names;
}

TEST(Examples, GeneratorWritesTheCommittedFiles) {
    const TempDir dir;
    const Outcome o = RunProgram("make-examples", {dir.path().string()});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::set<std::string> made = SampleNames(dir.path());
    EXPECT_EQ(made, SampleNames(ExamplesDir()));
    // Pins the count as well, because two equal but incomplete folders would pass the comparison
    // above.
    EXPECT_EQ(made.size(), 6u);
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        const std::string committed = ReadAll(ExamplesDir() / name);
        EXPECT_FALSE(committed.empty());
        // Compared inside EXPECT_TRUE so that a mismatch prints the message below and not two
        // binary strings.
        EXPECT_TRUE(committed == ReadAll(dir.path() / name))
            << "examples/" << name << " is not what make-examples writes";
    }
}

TEST(Examples, GeneratorHelpAndUsage) {
    const Outcome help = RunProgram("make-examples", {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.out.rfind("usage: make-examples DIR\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // No argument, an unknown option, one argument too many and an empty name are all usage
    // errors: status 2, nothing on standard output, and the help text on standard error.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"-x"}, {"a", "b"}, {""}}) {
        const Outcome o = RunProgram("make-examples", args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, help.out);
    }
}

TEST(Examples, GeneratorMakesAMissingDirectory) {
    const TempDir dir;
    const fs::path nested = dir.path() / "new" / "deeper";
    const Outcome o = RunProgram("make-examples", {nested.string()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(SampleNames(nested), SampleNames(ExamplesDir()));
}

// Each failure names the path and says why, in the system's words.
TEST(Examples, GeneratorSaysWhyItFailed) {
    const TempDir dir;
    const std::string file = dir.Write("plain-file", "x");
    // A path below a regular file can't become a folder, so creation has to fail here.
    const Outcome blocked = RunProgram("make-examples", {file + "/sub"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    std::error_code why;
    // Repeating the failing call in the test yields the platform's own message, so the expected
    // text isn't tied to one system's wording.
    fs::create_directories(fs::path(file + "/sub"), why);
    EXPECT_EQ(blocked.err,
              "make-examples: " + file + "/sub: cannot be created: " + why.message() + "\n");

    // A folder where a sample should go: that one fails, the others are made.
    const fs::path out = dir.path() / "out";
    fs::create_directories(out / "kind1.flent");
    const std::string inTheWay = out.string() + "/kind1.flent";
    // Opening a folder for writing fails, and this attempt gets the reason the tool should print.
    // errno is cleared first, and its text is copied into a string at once, before a later call
    // can change either.
    errno = 0;
    std::FILE* f = std::fopen(inTheWay.c_str(), "wb");
    const std::string reason = std::strerror(errno);
    ASSERT_EQ(f, nullptr);
    const Outcome o = RunProgram("make-examples", {out.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "make-examples: " + inTheWay + ": cannot be written: " + reason + "\n");
    EXPECT_TRUE(fs::is_regular_file(out / "kind7.flent"));
}

// Magic word for `variant`, then six header words of which the third is `key`.
Bytes Head(uint8_t variant, std::initializer_list<uint8_t> key = {0, 0, 0, 0}) {
    Bytes b;
    // The lengths add up to 4 + 8 + 4 + 12 = 28 bytes. The first byte is 0xDC, 0xDD or 0xDE for
    // variants 0, 1 and 2. The key is given as stored, lowest byte first: 0x5EED1234 is passed as
    // 34 12 ED 5E.
    b.Raw({static_cast<uint8_t>(0xDC + variant), 0x54, 0xEF, 0x12}).Fill(8, 0).Raw(key).Fill(12, 0);
    return b;
}

struct Sample {
    const char* name;
    Bytes bytes;
};

// After the head, each stream opens a root block, and a zero word closes the innermost open block.
// In kind1.flent, 01 04 opens the root and DD 07 opens block 989. CB 0B announces a string, 0D 00
// gives its length of 13, and the 13 characters follow. 19 C3 is followed by the integer 1 in four
// bytes. The last four zero bytes are two 2-byte words, closing block 989 and then the root. A
// changed text needs its length bytes changed too.
std::vector<Sample> HandWritten() {
    // The same item has a different word in each variant, because the tag takes 10, 14 or 16 low
    // bits. The integer under 793 is 6 << 13 | 793 = 0xC319 in variant 0, 6 << 19 | 793 = 0x300319
    // in variant 1 and 6 << 24 | 793 = 0x06000319 in variant 2. String lengths and integers stay
    // little-endian in all three, even where the words are not. The text of data-only.flent passes
    // its length, 15, because it contains a zero byte at which a plain literal would be cut to 7
    // characters.
    return {
        // Variant 0: root 0x0401 (block, tag 1); 0x07DD block 989; 0x0BCB
        // string 971; 0xC319 one 32-bit integer under 793; 0x0BD3 string 979.
        {"kind1.flent", Head(0)
                            .Raw({0x01, 0x04, 0xDD, 0x07})
                            .Raw({0xCB, 0x0B, 0x0D, 0x00})
                            .Text("rows=3 cols=4")
                            .Raw({0x19, 0xC3, 0x01, 0x00, 0x00, 0x00})
                            .Raw({0x00, 0x00, 0x00, 0x00})},
        {"kind7.flent", Head(0)
                            .Raw({0x01, 0x04, 0xD3, 0x0B, 0x09, 0x00})
                            .Text("cell=8x16")
                            .Raw({0xDD, 0x07, 0x19, 0xC3, 0x07, 0x00, 0x00, 0x00})
                            .Raw({0xCB, 0x0B, 0x08, 0x00})
                            .Text("grid 7x2")
                            .Raw({0x00, 0x00, 0x00, 0x00})},
        {"data-only.flent", Head(0)
                                .Raw({0x01, 0x04, 0xD3, 0x0B, 0x0F, 0x00})
                                .Text(std::string_view("size\tA4\0margins", 15))
                                .Raw({0x00, 0x00})},
        // Variant 1: 3-byte words, most significant byte first; key 0x5EED1234.
        {"variant1.flent", Head(1, {0x34, 0x12, 0xED, 0x5E})
                               .Raw({0x00, 0x40, 0x01, 0x00, 0x43, 0xDD})
                               .Raw({0x00, 0x83, 0xCB, 0x0F, 0x00})
                               .Text("variant 1 table")
                               .Raw({0x30, 0x03, 0x19, 0x01, 0x00, 0x00, 0x00})
                               .Raw({0x00, 0x00, 0x00})
                               .Raw({0x00, 0x83, 0xD3, 0x10, 0x00})
                               .Text("three-byte words")
                               .Raw({0x00, 0x00, 0x00})},
        // Variant 2: 4-byte little-endian words, tag in the low half.
        {"variant2.flent", Head(2)
                               .Raw({0x01, 0x00, 0x01, 0x00, 0xDD, 0x03, 0x01, 0x00})
                               .Raw({0x19, 0x03, 0x00, 0x06, 0x03, 0x00, 0x00, 0x00})
                               .Raw({0xCB, 0x03, 0x02, 0x00, 0x0A, 0x00})
                               .Text("kind three")
                               .Raw({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
        // Ends after 6 of the 13 text bytes announced.
        {"truncated.flent", Head(0)
                                .Raw({0x01, 0x04, 0xD3, 0x0B, 0x09, 0x00})
                                .Text("full data")
                                .Raw({0xDD, 0x07, 0x19, 0xC3, 0x01, 0x00, 0x00, 0x00})
                                .Raw({0xCB, 0x0B, 0x0D, 0x00})
                                .Text("rows=3")},
    };
}

TEST(Examples, EachFileIsTheHandWrittenStream) {
    const std::vector<Sample> samples = HandWritten();
    // The loop visits just the samples listed above; the count catches a committed file that has
    // no handwritten counterpart.
    EXPECT_EQ(samples.size(), SampleNames(ExamplesDir()).size());
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        const std::string file = ReadAll(ExamplesDir() / s.name);
        // Turns the characters into unsigned bytes, so that values from 0x80 up compare equal to
        // the builder's even where char is signed.
        const std::vector<uint8_t> found(file.begin(), file.end());
        EXPECT_EQ(found, s.bytes.v);
    }
}

}  // namespace
}  // namespace flent::test
