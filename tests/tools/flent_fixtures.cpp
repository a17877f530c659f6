// SPDX-License-Identifier: Apache-2.0
#include "tests/tools/flent_fixtures.h"

#include <algorithm>
#include <bit>

namespace flent::test {

namespace fs = std::filesystem;

Outcome Flent(const std::vector<std::string>& args) {
    return RunProgram("flent", args);
}

Outcome FlentWithInput(const std::vector<std::string>& args, const std::string& input,
                       const std::filesystem::path& cwd) {
    return RunProgram("flent", args, cwd, {}, input);
}

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string StreamOf(int layout, const BlockBody& body, const uint32_t words[6], uint32_t rootTag,
                     uint32_t magic) {
    Bytes b;
    b.U32(magic);
    for (int i = 0; i < 6; ++i)
        b.U32(words[i]);
    b.Header(layout, 0, SC_BLOCK, rootTag);
    b.v.insert(b.v.end(), body.bytes().begin(), body.bytes().end());
    return AsString(b.v);
}

std::string StreamOf(int layout, const BlockBody& body, uint32_t key, uint32_t rootTag) {
    const uint32_t words[6] = {0, 0, key, 0, 0, 0};
    return StreamOf(layout, body, words, rootTag, 0x12EF54DCu + static_cast<uint32_t>(layout));
}

namespace {

// Every kind and form a layout has, with attributes, in the writer's own
// order (attributes first, short forms where they fit).
BlockBody AllForms(int layout, uint32_t key) {
    BlockBody b(layout);
    b.Name("root").Number(7).UserByte(0, 1).UserByte(7, 0xFF);
    b.Block(20)
        .Name(
            "n\x01"
            "ame")
        .UserByte(3, 9);
    b.Ints(1, {1, -1, 32767, -32768}).Lngs(2, {2147483647, -2147483647 - 1, 0});
    b.Flts(3, {1.5f, 0.1f, -3.25e6f}, key);
    b.End();
    b.Member(41).Number(1).Str16(5, "first").End();
    b.Member(41).Number(2).Blob16(6, std::string("\0\x01\xFE", 3)).End();
    // A float array with a 16-bit count keeps NaN payloads and -0.
    b.Hdr(WT_FLT_U16, 0, 30).U16(3);
    b.U32(0x7FC00001u ^ key).U32(0x80000000u ^ key).U32(0xFF800000u ^ key);
    // Doubles: 0.1, -0.0 and a NaN with a payload, both halves keyed.
    b.Array32(31, 12);
    for (const uint64_t bits : {std::bit_cast<uint64_t>(0.1), uint64_t{0x8000000000000000u},
                                uint64_t{0x7FF0000000000123u}}) {
        b.U32(static_cast<uint32_t>(bits) ^ key).U32(static_cast<uint32_t>(bits >> 32) ^ key);
    }
    b.IntsU16(32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    b.Str16(33, "plain text").Str16(34, "").Blob16(35, "tab\there");
    b.Str16(36, "caf\xC3\xA9");  // UTF-8
    b.End();
    return b;
}

}  // namespace

std::vector<NamedStream> HandBuiltStreams() {
    std::vector<NamedStream> s;
    for (int layout = 0; layout < 3; ++layout) {
        s.push_back(
            {"all-forms-v" + std::to_string(layout), StreamOf(layout, AllForms(layout, 0))});
    }
    s.push_back({"all-forms-keyed", StreamOf(1, AllForms(1, 0xA5C3F00Fu), 0xA5C3F00Fu)});
    {
        // Strings and blobs with tags 12, 37 and 316 in the root, and a blob
        // with tag 580: a complete read keeps them.
        BlockBody b(0);
        b.Str16(12, "twelve").Blob16(37, "thirty-seven").Str32(316, "long form");
        b.Blob16(580, "deferred").End();
        s.push_back({"root-mode-tags", StreamOf(0, b)});
    }
    {
        // Long forms: a string over 65,534 bytes and a 32-bit-count array.
        BlockBody b(2);
        b.Str32(9, std::string(70000, 'x'));
        b.Array32(10, 0xC0000000u | 300);
        for (uint32_t i = 0; i < 300; ++i)
            b.U32(i * 7919u);
        b.End();
        s.push_back({"long-forms-v2", StreamOf(2, b)});
    }
    {
        // Damaged: a repeated user byte, a repeated tag, then a count word too large.
        BlockBody b(0);
        b.UserByte(2, 1).UserByte(2, 2).Ints(5, {1}).Ints(5, {2}).Array32(7, 0x04000000u).End();
        s.push_back({"damaged", StreamOf(0, b)});
    }
    {
        // Cut inside a nested string.
        BlockBody b(0);
        b.Block(3).Str16(4, "abcdef");
        std::string bytes = StreamOf(0, b);
        bytes.resize(bytes.size() - 3);
        s.push_back({"cut-in-string", bytes});
    }
    return s;
}

std::vector<fs::path> SampleFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(ExamplesDir()))
        if (e.path().extension() == ".flent") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<NamedStream> CorpusStreams() {
    std::vector<NamedStream> s;
    const fs::path fuzz = ExamplesDir().parent_path() / "fuzz";
    for (const char* dir : {"corpus", "regressions"}) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(fuzz / dir))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& p : files) {
            const std::string bytes = ReadAll(p);
            if (bytes.size() > 2) s.push_back({p.filename().string(), bytes.substr(2)});
        }
    }
    return s;
}

}  // namespace flent::test
