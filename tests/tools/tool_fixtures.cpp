// SPDX-License-Identifier: Apache-2.0
#include "tests/tools/tool_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/dynlib.h"
#include "platform/process.h"
#include "tests/stream_helpers.h"

namespace flent::test {

namespace fs = std::filesystem;

namespace {

// Windows programs end their text lines with CR LF; the tests compare lines.
std::string TextLines(std::string text) {
    // The separator is a backslash on Windows alone, so elsewhere the text is returned byte for
    // byte.
    if (fs::path::preferred_separator != '\\') return text;
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR, even as
        // the last byte, stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines;
}

}  // namespace

fs::path ProgramDir() {
    char dir[4096];
    if (!platform::ExecutableDirectory(dir, sizeof dir)) return fs::current_path();
    return fs::path(dir);
}

fs::path ExamplesDir() {
    // Climbs from tests/tools/tool_fixtures.cpp through tools and tests to the source root, so
    // moving this source to another depth changes the number of steps.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& cwd, const fs::path& stdoutTo, const fs::path& stdinFrom) {
    const TempDir capture("tools");
    const fs::path out = stdoutTo.empty() ? capture.path() / "out" : stdoutTo;
    const fs::path err = capture.path() / "err";
    const std::string path = (ProgramDir() / platform::ProgramFileName(program)).string();
    std::string error;
    Outcome o;
    o.status = platform::RunProcess(path, args, cwd.string(), out.string(), err.string(), &error,
                                    stdinFrom.string());
    // A failed expectation does not return here, so the caller still gets the status and whatever
    // was captured.
    EXPECT_TRUE(error.empty()) << error;
    if (stdoutTo.empty()) o.out = TextLines(ReadAll(out));
    o.err = TextLines(ReadAll(err));
    return o;
}

std::string ReadAll(const fs::path& path) {
    // Binary mode leaves line ends as they are, for TextLines to handle. A failed open gives an
    // iterator already at the end, hence an empty string.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace flent::test
