// SPDX-License-Identifier: Apache-2.0
// The four exports seen from a host: the library is loaded at run time, fed
// files written byte by byte into a temporary folder, and asked what it found.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#endif

#include "base/byte_order.h"
#include "stream/header_codec.h"
#include "tests/temp_dir_helpers.h"
#include "tools/flent-sizes/sizes_library.h"

namespace flent::test {
namespace {

using namespace std::string_literals;

// The library named by FLENT_SIZES_LIBRARY, loaded as a host loads it and
// unloaded at the end, so that the next load starts from fresh state.
struct BuiltLibrary : tools::SizesLibrary {
    BuiltLibrary() { loaded = Load(FLENT_SIZES_LIBRARY, &error); }
    bool loaded = false;
    std::string error;
};

// An entry stream in layout 0, 1 or 2, written word by word.
class Stream {
  public:
    // Magic word for the layout, six header words, no root word yet.
    explicit Stream(int layout) : Stream(layout, FLENT_MAGIC + static_cast<uint32_t>(layout)) {}
    Stream(int layout, uint32_t magic) : layout_(layout) {
        U32(magic);
        for (uint32_t w : {0x11u, 0x22u, 0x5A5A5A5Au, 0x44u, 0x55u, 0x66u})
            U32(w);
    }

    Stream& U16(uint16_t v) {
        uint8_t b[2];
        StoreLE16(b, v);
        return Raw(b, 2);
    }
    Stream& U32(uint32_t v) {
        uint8_t b[4];
        StoreLE32(b, v);
        return Raw(b, 4);
    }
    Stream& Raw(const uint8_t* b, size_t n) {
        bytes.append(reinterpret_cast<const char*>(b), n);
        return *this;
    }
    Stream& Raw(std::string_view b) {
        bytes.append(b);
        return *this;
    }
    Stream& Raw(std::initializer_list<char> b) {
        return Raw(std::string_view(b.begin(), b.size()));
    }

    // A header word as this layout stores it.
    Stream& Word(uint32_t type, uint32_t count, uint32_t tag) {
        uint8_t b[4];
        const int width = StoreHeaderWord(layout_, ComposeHeaderWord(layout_, type, count, tag), b);
        return Raw(b, static_cast<size_t>(width));
    }
    Stream& Block(uint32_t tag) { return Word(0, 1, tag); }
    Stream& End() { return Word(0, 0, 0); }
    Stream& Str16(uint32_t tag, std::string_view text) {
        return Word(0, 2, tag).U16(static_cast<uint16_t>(text.size())).Raw(text);
    }
    Stream& Str32(uint32_t tag, std::string_view text) {
        return Word(0, 3, tag).U32(static_cast<uint32_t>(text.size())).Raw(text);
    }
    Stream& Blob16(uint32_t tag, std::string_view text) {
        return Word(0, 6, tag).U16(static_cast<uint16_t>(text.size())).Raw(text);
    }
    // 32-bit integers in the short form (wire type 6).
    Stream& Lng(uint32_t tag, std::initializer_list<int32_t> values) {
        Word(6, static_cast<uint32_t>(values.size() - 1), tag);
        for (int32_t v : values)
            U32(static_cast<uint32_t>(v));
        return *this;
    }
    // 32-bit integers with a 16-bit count (wire type 7).
    Stream& LngCounted(uint32_t tag, std::initializer_list<int32_t> values) {
        Word(7, 0, tag).U16(static_cast<uint16_t>(values.size()));
        for (int32_t v : values)
            U32(static_cast<uint32_t>(v));
        return *this;
    }
    // 16-bit integers in the short form (wire type 2).
    Stream& Int(uint32_t tag, int16_t value) {
        return Word(2, 0, tag).U16(static_cast<uint16_t>(value));
    }

    std::string bytes;

  private:
    int layout_;
};

constexpr uint32_t DATA = 979, SIZES = 989, TEXT = 971, KIND = 793;

// The stream of `layout` whose root block (tag 1) holds `body`.
std::string Root(int layout, void (*body)(Stream&)) {
    Stream s(layout);
    s.Block(1);
    body(s);
    s.End();
    return s.bytes;
}

// A root block with the data "data" and a table of kind 1 with text "table".
void Both(Stream& s) {
    s.Str16(DATA, "data").Block(SIZES).Lng(KIND, {1}).Str16(TEXT, "table").End();
}

// Builds the stream of layout 0 with `magic` and the body of Both.
std::string BothWithMagic(uint32_t magic) {
    Stream s(0, magic);
    s.Block(1);
    Both(s);
    s.End();
    return s.bytes;
}

std::string Header(int layout) {
    return Stream(layout).bytes;
}

// One file, and what both length functions and both copy functions make of it.
struct Case {
    const char* name;
    std::string file;
    int32_t tableResult;
    std::string table;
    int32_t dataResult;
    std::string data;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class SizesExports : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(lib.loaded) << lib.error; }

    std::string Table() {
        std::string out = "stale";
        lib.Table(nullptr, &out);
        return out;
    }
    std::string Data() {
        std::string out = "stale";
        lib.Data(nullptr, &out);
        return out;
    }

    BuiltLibrary lib;
    TempDir dir;
};

class SizesFiles : public SizesExports, public testing::WithParamInterface<Case> {};

TEST_P(SizesFiles, LengthAndCopy) {
    const Case& c = GetParam();
    const std::string path = dir.Write("sizes.bin", c.file);

    EXPECT_EQ(lib.TableLength(path.c_str()), c.tableResult);
    EXPECT_EQ(Table(), c.table);
    EXPECT_EQ(Data(), "");

    EXPECT_EQ(lib.DataLength(path.c_str()), c.dataResult);
    EXPECT_EQ(Data(), c.data);
    EXPECT_EQ(Table(), "");
}

const std::string LONG_TEXT(3000, 'x');

const Case CASES[] = {
    // Kind rules: 1 answers with the text's length, any other value as it is.
    {"Kind1Text5",
     Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {1}).Str16(TEXT, "abcde").End(); }), 5,
     "abcde", 0, ""},
    {"Kind1NoText", Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {1}).End(); }), 0, "", 0, ""},
    {"Kind7KeepsText",
     Root(0, [](Stream& s) { s.Block(SIZES).Str16(TEXT, "table").Lng(KIND, {7}).End(); }), 7,
     "table", 0, ""},
    {"Kind0", Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {0}).Str16(TEXT, "xy").End(); }), 0,
     "xy", 0, ""},
    {"KindNegative", Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {-5}).End(); }), -5, "", 0,
     ""},
    {"KindMostNegative",
     Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {INT32_MIN}).Str16(TEXT, "t").End(); }),
     INT32_MIN, "t", 0, ""},
    {"KindCountedForm",
     Root(0, [](Stream& s) { s.Block(SIZES).LngCounted(KIND, {1}).Str16(TEXT, "abcd").End(); }), 4,
     "abcd", 0, ""},
    {"KindTwoElements",
     Root(0,
          [](Stream& s) {
              s.Block(SIZES).Lng(KIND, {1, 1}).Str16(TEXT, "abc").End();
          }),
     -2, "abc", 0, ""},
    {"KindMissing", Root(0, [](Stream& s) { s.Block(SIZES).Str16(TEXT, "abc").End(); }), -2, "abc",
     0, ""},
    {"KindAs16BitIntegers",
     Root(0, [](Stream& s) { s.Block(SIZES).Int(KIND, 1).Str16(TEXT, "abc").End(); }), -2, "abc", 0,
     ""},
    // Where the table is looked for.
    {"TableEntriesInRootOnly", Root(0, [](Stream& s) { s.Lng(KIND, {1}).Str16(TEXT, "abc"); }), -2,
     "", 0, ""},
    {"SizesBlockNestedDeeper",
     Root(0,
          [](Stream& s) { s.Block(5).Block(SIZES).Lng(KIND, {1}).Str16(TEXT, "a").End().End(); }),
     -2, "", 0, ""},
    {"SizesTagIsString", Root(0, [](Stream& s) { s.Str16(SIZES, "abc"); }), -2, "", 0, ""},
    {"SizesTagIsListMember",
     Root(0, [](Stream& s) { s.Word(0, 4, SIZES).Lng(KIND, {1}).Str16(TEXT, "abc").End(); }), -2,
     "", 0, ""},
    // The text: up to its first zero byte, of any length, never a blob.
    {"TextCutAtZero",
     Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {1}).Str16(TEXT, "ab\0cd"s).End(); }), 2,
     "ab", 0, ""},
    {"TextEmpty", Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {1}).Str16(TEXT, "").End(); }),
     0, "", 0, ""},
    {"TextAsBlobNotFound",
     Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {1}).Blob16(TEXT, "abc").End(); }), 0, "", 0,
     ""},
    {"Text32BitLength",
     Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {1}).Str32(TEXT, "abcdef").End(); }), 6,
     "abcdef", 0, ""},
    {"TextOverSeveralChunks",
     Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {1}).Str16(TEXT, LONG_TEXT).End(); }), 3000,
     LONG_TEXT, 0, ""},
    // The data: the stored length, the text up to its first zero byte.
    {"Data", Root(0, [](Stream& s) { s.Str16(DATA, "abc"); }), -2, "", 3, "abc"},
    {"DataZeroAtFourthByte", Root(0, [](Stream& s) { s.Str16(DATA, "abc\0efghij"s); }), -2, "", 10,
     "abc"},
    {"DataEmpty", Root(0, [](Stream& s) { s.Str16(DATA, ""); }), -2, "", 0, ""},
    {"DataAsBlobNotFound", Root(0, [](Stream& s) { s.Blob16(DATA, "abc"); }), -2, "", 0, ""},
    {"Data32BitLength", Root(0, [](Stream& s) { s.Str32(DATA, "hello"); }), -2, "", 5, "hello"},
    {"DataInSizesBlockNotFound",
     Root(0, [](Stream& s) { s.Block(SIZES).Lng(KIND, {3}).Str16(DATA, "abc").End(); }), 3, "", 0,
     ""},
    {"BothInOneFile", Root(0, Both), 5, "table", 4, "data"},
    // Layout variants from the magic word's low half alone.
    {"Variant1", Root(1, Both), 5, "table", 4, "data"},
    {"Variant2", Root(2, Both), 5, "table", 4, "data"},
    {"Variant1UpperHalfIgnored",
     [] {
         Stream s(1, 0x000054DD);
         s.Block(1);
         Both(s);
         s.End();
         return s.bytes;
     }(),
     5, "table", 4, "data"},
    {"UnknownVariantReadsAsVariant0", BothWithMagic(0x12EF54DF), 5, "table", 4, "data"},
    {"LowHalfBelowMagicReadsAsVariant0", BothWithMagic(0x00000000), 5, "table", 4, "data"},
    // Files that end before the root block opens, or open it wrongly.
    {"EmptyFile", "", -2, "", 0, ""},
    {"ShorterThanMagic", "\xDC\x54\xEF"s, -2, "", 0, ""},
    {"MagicOnly", "\xDC\x54\xEF\x12"s, -2, "", 0, ""},
    {"HeaderWithoutRootWord", Header(0), -2, "", 0, ""},
    {"HalfRootWord", Header(0) + "\x01"s, -2, "", 0, ""},
    {"Variant2RootWordCut", Header(2) + "\x01\x00\x01"s, -2, "", 0, ""},
    {"RootWordIsString", Stream(0).Str16(DATA, "abc").End().bytes, -2, "", 0, ""},
    {"RootWordIsAttribute", Stream(0).U16(0x2001).Str16(DATA, "abc").End().bytes, -2, "", 0, ""},
    {"RootWordIsListMember", Stream(0).Word(0, 4, 1).Str16(DATA, "abc").End().bytes, -2, "", 0, ""},
    {"EmptyRootWithoutEnd", Stream(0).Block(1).bytes, -2, "", 0, ""},
    // A damaged file still reports what was read before the damage.
    {"CutInsideText",
     Stream(0).Block(1).Block(SIZES).Lng(KIND, {1}).Word(0, 2, TEXT).U16(10).Raw("abcd").bytes, 4,
     "abcd", 0, ""},
    {"CutInsideData", Stream(0).Block(1).Word(0, 2, DATA).U16(10).Raw("abcdef").bytes, -2, "", 6,
     "abcdef"},
    {"CutBeforeKind", Stream(0).Block(1).Block(SIZES).Str16(TEXT, "abc").bytes, -2, "abc", 0, ""},
    {"CutAfterSizesBlock",
     Stream(0).Block(1).Str16(DATA, "d").Block(SIZES).Lng(KIND, {9}).End().bytes, 9, "", 1, "d"},
    {"StopsAtOversizedLength",
     Stream(0)
         .Block(1)
         .Block(SIZES)
         .Lng(KIND, {2})
         .Str16(TEXT, "ok")
         .End()
         .Word(0, 3, 5)
         .U32(0x10000000)
         .Str16(DATA, "unread")
         .End()
         .bytes,
     2, "ok", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Files, SizesFiles, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST_F(SizesExports, CopiesAreEmptyBeforeAnyLengthCall) {
    EXPECT_EQ(Table(), "");
    EXPECT_EQ(Data(), "");
}

TEST_F(SizesExports, EachLengthCallEmptiesBothStrings) {
    const std::string path = dir.Write("both.bin", Root(0, Both));

    ASSERT_EQ(lib.DataLength(path.c_str()), 4);
    ASSERT_EQ(lib.TableLength(path.c_str()), 5);
    EXPECT_EQ(Data(), "") << "the table call emptied the data";
    EXPECT_EQ(Table(), "table");

    ASSERT_EQ(lib.DataLength(path.c_str()), 4);
    EXPECT_EQ(Table(), "") << "the data call emptied the table";
    EXPECT_EQ(Data(), "data");

    // A call that finds nothing empties them as well.
    const std::string empty = dir.Write("empty.bin", Root(0, [](Stream&) {}));
    ASSERT_EQ(lib.DataLength(path.c_str()), 4);
    EXPECT_EQ(lib.TableLength(empty.c_str()), -2);
    EXPECT_EQ(Data(), "");
    ASSERT_EQ(lib.TableLength(path.c_str()), 5);
    EXPECT_EQ(lib.DataLength(empty.c_str()), 0);
    EXPECT_EQ(Table(), "");
}

TEST_F(SizesExports, CopyReplacesTheHostStringAndReadsNoFile) {
    const std::string path = dir.Write("both.bin", Root(0, Both));
    ASSERT_EQ(lib.TableLength(path.c_str()), 5);
    std::filesystem::remove(path);

    std::string out(200, '#');
    // The first argument is never read, whatever it holds.
    lib.Table(reinterpret_cast<void*>(uintptr_t{1}), &out);
    EXPECT_EQ(out, "table");
    out = "longer host content that must go";
    lib.Table(nullptr, &out);
    EXPECT_EQ(out, "table") << "a second copy delivers the same text";
}

TEST_F(SizesExports, UnopenablePathsFindNothingAndEmptyBothStrings) {
    const std::string good = dir.Write("both.bin", Root(0, Both));
    for (const std::string& path : {dir.Path("missing.bin"), dir.Path("")}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(lib.TableLength(good.c_str()), 5);
        EXPECT_EQ(lib.TableLength(path.c_str()), -2);
        EXPECT_EQ(Table(), "");
        ASSERT_EQ(lib.DataLength(good.c_str()), 4);
        EXPECT_EQ(lib.DataLength(path.c_str()), 0);
        EXPECT_EQ(Data(), "");
    }
}

// A directory is no file to read: refused on every system.
TEST_F(SizesExports, DirectoryFindsNothingAndEmptiesBothStrings) {
    const std::string good = dir.Write("both.bin", Root(0, Both));
    const std::string folder = dir.path().string();
    ASSERT_EQ(lib.TableLength(good.c_str()), 5);
    EXPECT_EQ(lib.TableLength(folder.c_str()), -2);
    EXPECT_EQ(Table(), "");
    ASSERT_EQ(lib.DataLength(good.c_str()), 4);
    EXPECT_EQ(lib.DataLength(folder.c_str()), 0);
    EXPECT_EQ(Data(), "");
}

#ifndef _WIN32
// Runs `call` while the FIFO at `fifo` has the writer `*writer` (or none when
// it is -1). Should the call wait (for a writer, or for bytes), after five
// seconds the writer goes and another comes and goes, so that the call ends
// and the test fails instead of hanging; true when nothing had to be done.
template <class Call>
bool ReturnsAtOnce(const std::string& fifo, int* writer, Call call) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool rescued = false;
    std::thread rescuer([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) return;
        rescued = true;
        if (*writer >= 0) close(*writer);  // a waiting read sees the end
        *writer = -1;
        while (!done) {
            // A reader waiting in open() lets this open succeed.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
        }
    });
    call();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    rescuer.join();
    return !rescued;
}

// Neither a FIFO (with or without a writer) nor a device is read: both length
// functions answer at once that nothing was found.
TEST_F(SizesExports, FifoAndDeviceFindNothingAtOnce) {
    const std::string good = dir.Write("both.bin", Root(0, Both));
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    for (const bool fed : {false, true}) {
        SCOPED_TRACE(fed ? "a FIFO with a writer" : "a FIFO without a writer");
        // Opening both ends gives the FIFO a writer without blocking.
        int writer = fed ? open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
        if (fed) {
            ASSERT_GE(writer, 0) << std::strerror(errno);
            ASSERT_EQ(write(writer, "\xDC\x54", 2), 2);
        }
        int32_t table = 99;
        int32_t data = 99;
        ASSERT_EQ(lib.TableLength(good.c_str()), 5);
        EXPECT_TRUE(ReturnsAtOnce(fifo, &writer, [&] { table = lib.TableLength(fifo.c_str()); }));
        EXPECT_EQ(table, -2);
        EXPECT_EQ(Table(), "");
        ASSERT_EQ(lib.DataLength(good.c_str()), 4);
        EXPECT_TRUE(ReturnsAtOnce(fifo, &writer, [&] { data = lib.DataLength(fifo.c_str()); }));
        EXPECT_EQ(data, 0);
        EXPECT_EQ(Data(), "");
        if (writer >= 0) close(writer);
    }
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        SCOPED_TRACE(device);
        ASSERT_EQ(lib.TableLength(good.c_str()), 5);
        EXPECT_EQ(lib.TableLength(device), -2);
        EXPECT_EQ(Table(), "");
        ASSERT_EQ(lib.DataLength(good.c_str()), 4);
        EXPECT_EQ(lib.DataLength(device), 0);
        EXPECT_EQ(Data(), "");
    }
}
#endif

TEST_F(SizesExports, NullPathFindsNothingAndEmptiesBothStrings) {
    const std::string good = dir.Write("both.bin", Root(0, Both));
    ASSERT_EQ(lib.TableLength(good.c_str()), 5);
    EXPECT_EQ(lib.TableLength(nullptr), -2);
    EXPECT_EQ(Table(), "");
    ASSERT_EQ(lib.DataLength(good.c_str()), 4);
    EXPECT_EQ(lib.DataLength(nullptr), 0);
    EXPECT_EQ(Data(), "");
    ASSERT_EQ(lib.TableLength(good.c_str()), 5);
    EXPECT_EQ(lib.DataLength(nullptr), 0);
    EXPECT_EQ(Table(), "");
}

TEST_F(SizesExports, NullStringPointerIsIgnored) {
    const std::string good = dir.Write("both.bin", Root(0, Both));
    ASSERT_EQ(lib.TableLength(good.c_str()), 5);
    lib.Table(nullptr, nullptr);
    lib.Data(nullptr, nullptr);
    EXPECT_EQ(Table(), "table") << "the kept text is untouched";
}

TEST_F(SizesExports, FileHeldOpenForWritingIsRead) {
    const std::string path = dir.Write("both.bin", Root(0, Both));
    FILE* writer = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(lib.TableLength(path.c_str()), 5);
    EXPECT_EQ(lib.DataLength(path.c_str()), 4);
    std::fclose(writer);
}

TEST(SizesLibraryLoad, NothingIsKeptAcrossLoads) {
    TempDir dir;
    const std::string path = dir.Write("both.bin", Root(0, Both));
    {
        BuiltLibrary lib;
        ASSERT_TRUE(lib.loaded) << lib.error;
        ASSERT_EQ(lib.TableLength(path.c_str()), 5);
    }
    BuiltLibrary lib;
    ASSERT_TRUE(lib.loaded) << lib.error;
    std::string out = "stale";
    lib.Table(nullptr, &out);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace flent::test
