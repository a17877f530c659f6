#include "tests/tools/tool_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/dynlib.h"
#include "tests/stream_helpers.h"

#if __has_include(<sys/wait.h>)
#include <sys/wait.h>
#endif

namespace flent::test {

namespace fs = std::filesystem;

namespace {

// One word for the command interpreter: double quotes, with the characters
// that keep a meaning inside them escaped.
std::string Quote(const std::string& s) {
    std::string q = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') q += '\\';
        q += c;
    }
    return q + '"';
}

// std::system gives a wait status where the system has them.
int ExitStatus(int raw) {
#if defined(WIFEXITED) && defined(WEXITSTATUS)
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#else
    return raw;
#endif
}

}  // namespace

fs::path ProgramDir() {
    char dir[4096];
    if (!platform::ExecutableDirectory(dir, sizeof dir)) return fs::current_path();
    return fs::path(dir);
}

fs::path ExamplesDir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& cwd) {
    const TempDir capture("tools");
    const fs::path out = capture.path() / "out";
    const fs::path err = capture.path() / "err";
    std::string command;
    if (!cwd.empty()) command = "cd " + Quote(cwd.string()) + " && ";
    command += Quote((ProgramDir() / program).string());
    for (const std::string& a : args)
        command += " " + Quote(a);
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    Outcome o;
    o.status = ExitStatus(std::system(command.c_str()));
    o.out = ReadAll(out);
    o.err = ReadAll(err);
    return o;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace flent::test
