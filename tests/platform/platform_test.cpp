// SPDX-License-Identifier: Apache-2.0
// The platform layer: shared-read opening, text length, what a file can still
// deliver, the request to prepare memory for writing, and the growable
// zero-filled block.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "platform/platform.h"
#include "tests/stream_helpers.h"
#include "tests/temp_dir_helpers.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace flent::platform {
namespace {

// A named file holding `bytes`, removed with its folder when the object goes.
struct NamedFile {
    explicit NamedFile(const std::string& bytes)
        : dir("platform"), path(dir.Write("named", bytes)) {}
    test::TempDir dir;
    std::string path;
};

std::string ReadAll(FILE* f) {
    std::string out;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(static_cast<char>(c));
    return out;
}

TEST(TextLength, MeasuresUpToTheZeroAndNullIsEmpty) {
    EXPECT_EQ(TextLength(nullptr), 0);
    EXPECT_EQ(TextLength(""), 0);
    EXPECT_EQ(TextLength("abc"), 3);
    EXPECT_EQ(TextLength("ab\0cd"), 2);
    const std::string longer(5000, 'x');
    EXPECT_EQ(TextLength(longer.c_str()), 5000);
}

TEST(OpenSharedRead, OpensForBinaryReadingBesideOtherOpeners) {
    EXPECT_EQ(OpenSharedRead(nullptr), nullptr);
    const test::TempDir dir("platform");
    EXPECT_EQ(OpenSharedRead(dir.Path("missing").c_str()), nullptr);

    NamedFile named(std::string("a\r\nb\0c", 6));
    // Another opener holds the file for writing all along.
    FILE* writer = std::fopen(named.path.c_str(), "ab");
    ASSERT_NE(writer, nullptr);
    FILE* first = OpenSharedRead(named.path.c_str());
    FILE* second = OpenSharedRead(named.path.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Binary: no line-end translation, and a zero byte is just a byte.
    EXPECT_EQ(ReadAll(first), std::string("a\r\nb\0c", 6));
    EXPECT_EQ(ReadAll(second), std::string("a\r\nb\0c", 6));
    // Opened for reading only.
    EXPECT_EQ(std::fputc('z', first), EOF);
    std::fclose(first);
    std::fclose(second);
    std::fclose(writer);
}

// Only regular files are opened: a directory, a device or a FIFO is refused
// at once, and a FIFO without a writer does not block the open.
TEST(OpenSharedRead, RefusesWhatIsNotARegularFileWithoutWaiting) {
    const test::TempDir dir("platform");
    errno = 0;
    EXPECT_EQ(OpenSharedRead(dir.Path("").c_str()), nullptr);
#ifdef _WIN32
    errno = 0;
    EXPECT_EQ(OpenSharedRead("NUL"), nullptr);
    EXPECT_EQ(errno, ENXIO);
#else
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_EQ(OpenSharedRead("/dev/null"), nullptr);
    EXPECT_EQ(errno, ENXIO);
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(OpenSharedRead(fifo.c_str()), nullptr);
    EXPECT_EQ(errno, ENXIO);
#endif
}

TEST(FileRemaining, ARegularFileCountsFromItsPosition) {
    NamedFile named(std::string(1000, 'r'));
    FILE* f = OpenSharedRead(named.path.c_str());
    ASSERT_NE(f, nullptr);
    uint64_t left = 0;
    ASSERT_TRUE(FileRemaining(f, &left));
    EXPECT_EQ(left, 1000u);
    // Buffered reading: what stdio has already fetched still counts as left.
    ASSERT_NE(std::fgetc(f), EOF);
    ASSERT_NE(std::fgetc(f), EOF);
    ASSERT_TRUE(FileRemaining(f, &left));
    EXPECT_EQ(left, 998u);
    ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
    ASSERT_TRUE(FileRemaining(f, &left));
    EXPECT_EQ(left, 0u);
    ASSERT_EQ(std::fseek(f, 5000, SEEK_SET), 0);  // past the end
    ASSERT_TRUE(FileRemaining(f, &left));
    EXPECT_EQ(left, 0u);
    std::fclose(f);
    EXPECT_FALSE(FileRemaining(nullptr, &left));
}

TEST(FileRemaining, APipeCannotTell) {
    int fds[2];
#ifdef _WIN32
    ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
    FILE* reader = _fdopen(fds[0], "rb");
#else
    ASSERT_EQ(pipe(fds), 0);
    FILE* reader = fdopen(fds[0], "rb");
#endif
    ASSERT_NE(reader, nullptr);
    uint64_t left = 12345;
    EXPECT_FALSE(FileRemaining(reader, &left));
    std::fclose(reader);
#ifdef _WIN32
    _close(fds[1]);
#else
    close(fds[1]);
#endif
}

// ---------------------------------------------------------------- growable block

bool AllZero(const uint8_t* p, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Whatever run is prepared, inside a buffer or at its very edges, every byte
// keeps what it held, within the run and around it.
TEST(PrepareWrites, LeavesEveryByteAsItWas) {
    std::vector<uint8_t> bytes(5 * 4096 + 123);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> expected = bytes;
    struct Case {
        size_t offset;
        size_t size;
    } const cases[] = {
        {0, 0},
        {0, 1},
        {1, 4095},
        {17, 3 * 4096},
        {0, 8192},
        {4000, 200},
        {100, bytes.size() - 100},
        {0, bytes.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.size);
        PrepareWrites(bytes.data() + c.offset, c.size);
        ASSERT_EQ(bytes, expected);
    }
    PrepareWrites(nullptr, 0);
}

#ifdef __linux__
// Pages of a fresh mapping that lie wholly inside the run are there after
// the request; the partial pages at its ends and the pages beyond are not
// touched. (The last page is the probe of the kernel.)
TEST(PrepareWrites, BacksTheWholePagesOfTheRunAtOnce) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = 8;
    void* map =
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* base = static_cast<uint8_t*>(map);
    auto resident = [&] {
        std::vector<unsigned char> v(pages);
        EXPECT_EQ(mincore(map, pages * page, v.data()), 0);
        std::string s;
        for (unsigned char b : v)
            s.push_back((b & 1) != 0 ? 'x' : '.');
        return s;
    };
    ASSERT_EQ(resident(), "........");
    // Whether this kernel takes the request at all (MADV_POPULATE_WRITE).
    if (madvise(base + 7 * page, page, 23) != 0) {
        munmap(map, pages * page);
        GTEST_SKIP() << "this kernel does not take the request";
    }
    // From the middle of page 1 to the middle of page 5: pages 2 to 4.
    PrepareWrites(base + page + page / 2, 4 * page);
    const std::string after = resident().substr(0, 7);
    EXPECT_EQ(after, "..xxx..");
    for (size_t i = 0; i < pages * page; ++i)
        ASSERT_EQ(base[i], 0) << i;
    munmap(map, pages * page);
}
#endif

TEST(Block, StartsZeroedAndEveryGrowthReadsAsZero) {
    BlockHandle h = BlockAlloc(64);
    ASSERT_NE(h, nullptr);
    uint8_t* p = BlockLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 0, 64));
    std::memset(p, 0xAB, 64);

    h = BlockReAlloc(h, 3072);
    ASSERT_NE(h, nullptr);
    p = BlockLock(h);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0xAB) << i;
    EXPECT_TRUE(AllZero(p, 64, 3072));

    // Bytes beyond a shrink come back as zero when the block grows again,
    // also where the old bytes may still be in place.
    std::memset(p, 0xCD, 3072);
    h = BlockReAlloc(h, 16);
    ASSERT_NE(h, nullptr);
    h = BlockReAlloc(h, 6144);
    ASSERT_NE(h, nullptr);
    p = BlockLock(h);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(p[i], 0xCD) << i;
    EXPECT_TRUE(AllZero(p, 16, 6144));
    BlockFree(h);
}

TEST(Block, NullHandlesAndRefusedGrowth) {
    EXPECT_EQ(BlockReAlloc(nullptr, 10), nullptr);
    EXPECT_EQ(BlockLock(nullptr), nullptr);
    BlockFree(nullptr);

    test::SeamGuard guard;
    alloc_test::FailNth(1);
    EXPECT_EQ(BlockAlloc(10), nullptr);
    BlockHandle h = BlockAlloc(10);
    ASSERT_NE(h, nullptr);
    std::memset(BlockLock(h), 0x11, 10);
    alloc_test::FailNth(1);
    EXPECT_EQ(BlockReAlloc(h, 4000), nullptr);
    // The old block stays valid and keeps its bytes.
    const uint8_t* p = BlockLock(h);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(p[i], 0x11) << i;
    BlockFree(h);
}

}  // namespace
}  // namespace flent::platform
