// SPDX-License-Identifier: Apache-2.0
// Where flent's output goes when writing fails: a file at -o is replaced
// only by a complete one (a failed write leaves what stood there, a device or
// FIFO is written in place and kept, a link to a file stays a link), and
// standard output that cannot be written gives status 1 on every subcommand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/tools/flent_fixtures.h"
#include "tests/tools/posix_fixtures.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;

// A stream of some 80 KB: 20,000 32-bit integers under tag 2.
std::string BigStream() {
    BlockBody b(0);
    b.Array32(2, 20000);
    for (int i = 0; i < 20000; ++i)
        b.U32(static_cast<uint32_t>(i));
    b.End();
    return StreamOf(0, b);
}

std::string SmallStream(int layout) {
    BlockBody b(layout);
    b.Str16(3, "abc").Ints(4, {1, 2}).End();
    return StreamOf(layout, b);
}

// The names in `dir`, so that a test sees that no new file was left behind.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FlentOutput, ConvertOverItsOwnInput) {
    const TempDir dir;
    const std::string file = dir.Write("same.flent", SmallStream(0));
    for (int to : {2, 1, 0}) {
        SCOPED_TRACE(to);
        const Outcome o = Flent({"convert", file, "-o", file, "--variant", std::to_string(to)});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(ReadAll(file), SmallStream(to));
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"same.flent"});
}

// A write cut short by the largest file size the process may write (ulimit
// -f, 512-byte blocks): the file that stood at the path, here the input
// itself, is untouched, the new file is gone, and the message says so.
TEST(FlentOutput, FailedWriteLeavesWhatStoodThere) {
    if (!POSIX_TESTS) GTEST_SKIP() << "ulimit needs a POSIX shell";
    const TempDir dir;
    const std::string big = BigStream();
    const std::string in = dir.Write("big.flent", big);
    const std::string flent = ShellQuoted(ProgramPath("flent"));
    ASSERT_EQ(Flent({"json", in, "-o", dir.Path("big.json")}).status, 0);
    const std::string json = ReadAll(dir.Path("big.json"));
    const std::string good = dir.Write("good.flent", SmallStream(1));
    struct Case {
        const char* what;
        std::string args, path, before;
    };
    const std::vector<Case> cases = {
        {"convert over its own input",
         "convert " + ShellQuoted(in) + " -o " + ShellQuoted(in) + " --variant 2", in, big},
        {"convert over another file", "convert " + ShellQuoted(in) + " -o " + ShellQuoted(good),
         good, SmallStream(1)},
        {"build over another file",
         "build " + ShellQuoted(dir.Path("big.json")) + " -o " + ShellQuoted(good), good,
         SmallStream(1)},
        {"json over its document",
         "json " + ShellQuoted(in) + " -o " + ShellQuoted(dir.Path("big.json")),
         dir.Path("big.json"), json},
    };
    const std::vector<std::string> before = Names(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = dir.Path("err");
        const int status =
            Shell("ulimit -f 20 && exec " + flent + " " + c.args + " 2>" + ShellQuoted(err));
        EXPECT_EQ(status, 1);
        const std::string message = ReadAll(err);
        fs::remove(err);
        EXPECT_NE(
            message.find("flent: " + c.path + ": could not be written: " + std::strerror(EFBIG) +
                         " (what stood at " + c.path + " is untouched)\n"),
            std::string::npos)
            << message;
        EXPECT_EQ(ReadAll(c.path), c.before);
        EXPECT_EQ(Names(dir.path()), before);
    }
}

// An output path in a folder that is not there: nothing is made, and the
// message says that nothing was left.
TEST(FlentOutput, NoNewFileCanBeMade) {
    const TempDir dir;
    const std::string in = dir.Write("in.flent", SmallStream(0));
    const std::string out = (dir.path() / "missing" / "out.flent").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", in, "-o", out}, {"json", in, "-o", out}}) {
        SCOPED_TRACE(args[0]);
        const Outcome o = Flent(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "flent: " + out +
                             ": cannot be written: no new file could be made beside it: " +
                             std::strerror(ENOENT) + " (nothing was left at " + out + ")\n");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    // A folder is no file to write.
    const Outcome o = Flent({"convert", in, "-o", dir.path().string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "flent: " + dir.path().string() + ": cannot be written: is a directory\n");
}

// A new file gets the permissions a new file gets; a file replaced keeps its
// own, as a file written over in place would.
TEST(FlentOutput, NewFilesGetTheUsualPermissionsAndReplacedOnesKeepTheirs) {
    if (!POSIX_TESTS) GTEST_SKIP() << "POSIX permissions";
    const TempDir dir;
    const std::string in = dir.Write("in.flent", SmallStream(0));
    const std::string plain = dir.Write("plain", "");
    const fs::perms usual = fs::status(plain).permissions();
    const std::string out = dir.Path("out.flent");
    ASSERT_EQ(Flent({"convert", in, "-o", out}).status, 0);
    EXPECT_EQ(fs::status(out).permissions(), usual);
    const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(out, own);
    ASSERT_EQ(Flent({"convert", in, "-o", out, "--variant", "1"}).status, 0);
    EXPECT_EQ(fs::status(out).permissions(), own);
    EXPECT_EQ(ReadAll(out), SmallStream(1));
}

// A link to a file stays a link; the file it names is replaced.
TEST(FlentOutput, LinkToAFileReplacesTheFile) {
    const TempDir dir;
    const std::string in = dir.Write("in.flent", SmallStream(2));
    const std::string target = dir.Write("target.flent", "old");
    const fs::path link = dir.path() / "link.flent";
    std::error_code ec;
    fs::create_symlink("target.flent", link, ec);
    if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
    const Outcome o = Flent({"convert", in, "-o", link.string()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("target.flent"));
    EXPECT_EQ(ReadAll(target), SmallStream(2));
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"in.flent", "link.flent", "target.flent"}));
}

// A device is written in place: a full one fails with its own error, and it
// is never removed or replaced, nor is a link to it.
TEST(FlentOutput, FullDeviceIsWrittenInPlaceAndKept) {
    if (!POSIX_TESTS || !fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "this system has no /dev/full";
    const TempDir dir;
    const std::string in = dir.Write("in.flent", BigStream());
    ASSERT_EQ(Flent({"json", in, "-o", dir.Path("in.json")}).status, 0);
    const fs::path link = dir.path() / "full";
    fs::create_symlink("/dev/full", link);
    for (const std::string& out : {std::string("/dev/full"), link.string()}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"convert", in, "-o", out},
              {"build", dir.Path("in.json"), "-o", out},
              {"json", in, "-o", out}}) {
            SCOPED_TRACE(out + " " + args[0]);
            const Outcome o = Flent(args);
            EXPECT_EQ(o.status, 1);
            const std::string tail =
                ": could not be written: " + std::string(std::strerror(ENOSPC)) + " (" + out +
                " was written in place)\n";
            EXPECT_GE(o.err.size(), tail.size());
            EXPECT_EQ(o.err.substr(o.err.size() - std::min(o.err.size(), tail.size())), tail)
                << o.err;
            EXPECT_TRUE(fs::is_character_file("/dev/full"));
            EXPECT_TRUE(fs::is_symlink(link));
        }
    }
}

// A FIFO at -o is written in place: a reader gets the stream whole, and the
// FIFO stays.
TEST(FlentOutput, FifoIsWrittenInPlace) {
    if (!POSIX_TESTS) GTEST_SKIP() << "FIFOs need POSIX";
    const TempDir dir;
    const std::string in = dir.Write("in.flent", SmallStream(0));
    const std::string fifo = dir.Path("fifo");
    ASSERT_TRUE(platform::MakeFifo(fifo));
    const std::string copy = dir.Path("copy");
    const int status = Shell("cat " + ShellQuoted(fifo) + " > " + ShellQuoted(copy) + " & " +
                             ShellQuoted(ProgramPath("flent")) + " convert " + ShellQuoted(in) +
                             " -o " + ShellQuoted(fifo) + " --variant 1; s=$?; wait; exit $s");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadAll(copy), SmallStream(1));
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// /dev/stdout names the stream the command was given: it is written through
// (a file swapped in would leave the stream's own file, here also reached by
// a second name, as it was).
TEST(FlentOutput, DevStdoutIsWrittenThrough) {
    if (!POSIX_TESTS || !fs::exists("/dev/stdout")) GTEST_SKIP() << "no /dev/stdout here";
    const TempDir dir;
    const std::string in = dir.Write("in.flent", SmallStream(0));
    const std::string out = dir.Write("out", "old");
    const fs::path other = dir.path() / "other";
    fs::create_hard_link(out, other);
    const Outcome o =
        RunProgram("flent", {"convert", in, "-o", "/dev/stdout", "--variant", "2"}, {}, out);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadAll(out), SmallStream(2));
    EXPECT_EQ(ReadAll(other), SmallStream(2));
}

// Standard output that cannot take the output: status 1 and the system's
// reason on standard error, for every subcommand and form.
TEST(FlentStdout, FullDeviceIsAnErrorOnEverySubcommand) {
    if (!POSIX_TESTS || !fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "this system has no /dev/full";
    const TempDir dir;
    const std::string in = dir.Write("in.flent", SmallStream(0));
    const std::vector<std::vector<std::string>> runs = {
        {"info", in},  {"info", "--json", in},  {"dump", in},
        {"check", in}, {"check", "--json", in}, {"json", in},
        {"--help"},    {"info", "--help"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const Outcome o = RunProgram("flent", args, {}, "/dev/full");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, std::string("flent: standard output: could not be written: ") +
                             std::strerror(ENOSPC) + "\n");
    }
}

// A reader that goes away (`| head -c1`) ends the command with status 1,
// quietly: it is no one's news on the terminal.
TEST(FlentStdout, ClosedPipeIsAQuietFailure) {
    if (!POSIX_TESTS) GTEST_SKIP() << "pipes through sh";
    const TempDir dir;
    const std::string in = dir.Write("big.flent", BigStream());
    const std::string flent = ShellQuoted(ProgramPath("flent"));
    for (const std::string& args :
         {"dump --elements 100000 " + ShellQuoted(in), "json " + ShellQuoted(in)}) {
        SCOPED_TRACE(args);
        const std::string status = dir.Path("status"), err = dir.Path("err");
        const int shell = Shell("(" + flent + " " + args + " 2>" + ShellQuoted(err) +
                                "; echo $? >" + ShellQuoted(status) + ") | head -c1 >/dev/null");
        EXPECT_EQ(shell, 0);
        EXPECT_EQ(ReadAll(status), "1\n");
        EXPECT_EQ(ReadAll(err), "");
    }
}

}  // namespace
}  // namespace flent::test
