// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/alloc.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace flent::platform {

#ifdef _WIN32

namespace {

// Opens `path` for shared binary reading when it is a regular file (or, with
// `pipes`, a pipe); refuses anything else with EISDIR or ENXIO.
FILE* OpenReadable(const char* path, bool pipes) {
    // A null path would reach the runtime's invalid-parameter handler.
    if (path == nullptr) return nullptr;
    FILE* file = _fsopen(path, "rb", _SH_DENYNO);
    if (file == nullptr) {
        // Windows answers a directory with EACCES; say what it is.
        const int error = errno;
        struct _stat64 st = {};
        const bool dir = _stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
        errno = dir ? EISDIR : error;
        return nullptr;
    }
    struct _stat64 st = {};
    const int type = _fstat64(_fileno(file), &st) == 0 ? (st.st_mode & _S_IFMT) : 0;
    if (type != _S_IFREG && !(pipes && type == _S_IFIFO)) {
        std::fclose(file);
        errno = type == _S_IFDIR ? EISDIR : ENXIO;
        return nullptr;
    }
    return file;
}

}  // namespace

FILE* OpenSharedRead(const char* path) {
    return OpenReadable(path, false);
}

FILE* OpenStreamRead(const char* path) {
    return OpenReadable(path, true);
}

FILE* OpenWrite(const char* path) {
    if (path == nullptr) return nullptr;
    return std::fopen(path, "wb");
}

FILE* OpenBytesAsFile(const void* bytes, size_t size) {
    if (bytes == nullptr && size != 0) return nullptr;
    char dir[MAX_PATH + 1];
    const DWORD dirLength = GetTempPathA(sizeof dir, dir);
    if (dirLength == 0 || dirLength > MAX_PATH) return nullptr;
    char name[MAX_PATH + 1];
    if (GetTempFileNameA(dir, "flt", 0, name) == 0) return nullptr;
    // Deleted by the system when the last handle goes, also after a crash.
    HANDLE h =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return nullptr;
    }
    const auto* from = static_cast<const char*>(bytes);
    size_t left = size;
    while (left != 0) {
        const DWORD piece = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
        DWORD put = 0;
        if (!WriteFile(h, from, piece, &put, nullptr) || put == 0) {
            CloseHandle(h);
            return nullptr;
        }
        from += put;
        left -= put;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "rb");
    if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) {
        if (file != nullptr) {
            std::fclose(file);
        } else {
            _close(fd);
        }
        return nullptr;
    }
    return file;
}

int TextLength(const char* text) {
    return lstrlenA(text);
}

bool ThreadExitSurvivesUnload() {
    return false;
}

size_t ReadAt(FILE* file, uint64_t offset, void* dst, size_t n) {
    if (file == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
    if (_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0) return 0;
    return std::fread(dst, 1, n, file);
}

bool FileRemaining(FILE* file, uint64_t* remaining) {
    uint64_t position = 0;
    return FileRemaining(file, remaining, &position);
}

bool FileRemaining(FILE* file, uint64_t* remaining, uint64_t* position) {
    if (file == nullptr) return false;
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
    const __int64 pos = _ftelli64(file);
    if (pos < 0) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t upos = static_cast<uint64_t>(pos);
    *remaining = upos >= size ? 0 : size - upos;
    *position = upos;
    return true;
}

// Committed memory is had when it is first touched; nothing to ask for.
void PrepareWrites(void*, size_t) {}

// Global memory is not seam storage, but the seam's test hooks may refuse it
// so that a failed growth can be tested on every platform.
BlockHandle BlockAlloc(uint32_t size) {
    if (!AllocAllowed(size)) return nullptr;
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
}

BlockHandle BlockReAlloc(BlockHandle block, uint32_t size) {
    if (block == nullptr || !AllocAllowed(size)) return nullptr;
    GlobalUnlock(block);
    return GlobalReAlloc(block, size, 0x42);  // GMEM_MOVEABLE | GMEM_ZEROINIT
}

uint8_t* BlockLock(BlockHandle block) {
    return block == nullptr ? nullptr : static_cast<uint8_t*>(GlobalLock(block));
}

void BlockFree(BlockHandle block) {
    if (block != nullptr) GlobalFree(block);
}

#else

namespace {

// Opens `path` for binary reading when it is a regular file (or, with
// `pipes`, a pipe or FIFO); refuses anything else with EISDIR or ENXIO.
FILE* OpenReadable(const char* path, bool pipes) {
    if (path == nullptr) return nullptr;
    // POSIX opens never deny other openers. O_NONBLOCK keeps the open of a FIFO
    // without a writer from waiting; it is cleared before the first read,
    // for which the flag would change nothing on a regular file.
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (pipes && S_ISFIFO(st.st_mode)))) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        close(fd);
        errno = error;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

}  // namespace

FILE* OpenSharedRead(const char* path) {
    return OpenReadable(path, false);
}

FILE* OpenStreamRead(const char* path) {
    return OpenReadable(path, true);
}

FILE* OpenWrite(const char* path) {
    if (path == nullptr) return nullptr;
    // O_NONBLOCK makes the open of a FIFO without a reader fail with ENXIO
    // instead of waiting; writes block again once it is open.
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

FILE* OpenBytesAsFile(const void* bytes, size_t size) {
    if (bytes == nullptr && size != 0) return nullptr;
    FILE* file = std::tmpfile();  // unlinked already: gone when closed
    if (file == nullptr) return nullptr;
    if ((size != 0 && std::fwrite(bytes, 1, size, file) != size) || std::fflush(file) != 0 ||
        std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// The C library keeps a shared object loaded until the exit handlers it
// registered for threads have run.
bool ThreadExitSurvivesUnload() {
    return true;
}

int TextLength(const char* text) {
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

// One pread per call in the common case: no seek, and the stream's own
// buffer is left alone.
size_t ReadAt(FILE* file, uint64_t offset, void* dst, size_t n) {
    if (file == nullptr) return 0;
    const int fd = fileno(file);
    auto* out = static_cast<unsigned char*>(dst);
    size_t done = 0;
    while (done < n) {
        const uint64_t at = offset + done;
        if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
        const ssize_t got = pread(fd, out + done, n - done, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool FileRemaining(FILE* file, uint64_t* remaining) {
    uint64_t position = 0;
    return FileRemaining(file, remaining, &position);
}

bool FileRemaining(FILE* file, uint64_t* remaining, uint64_t* position) {
    if (file == nullptr) return false;
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t pos = ftello(file);
    if (pos < 0) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t upos = static_cast<uint64_t>(pos);
    *remaining = upos >= size ? 0 : size - upos;
    *position = upos;
    return true;
}

// Faulting pages in one by one costs an exception each; one request for the
// run costs one call. Kernels before 5.14 refuse the advice, which is fine.
void PrepareWrites(void* storage, size_t size) {
#ifdef __linux__
    constexpr int POPULATE_WRITE = 23;  // MADV_POPULATE_WRITE, missing from older headers
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(storage);
    if (page == 0 || size == 0 || begin > UINTPTR_MAX - size) return;
    // Only whole pages inside the run: the bytes around it may not be ours.
    const uintptr_t first = (begin + page - 1) & ~(page - 1);
    const uintptr_t end = (begin + size) & ~(page - 1);
    if (first < end) madvise(reinterpret_cast<void*>(first), end - first, POPULATE_WRITE);
#else
    (void)storage;
    (void)size;
#endif
}

namespace {
// The block keeps its size in front of the bytes so growth can zero the tail.
struct BlockHeader {
    uint32_t size;
    uint32_t reserved;
    alignas(std::max_align_t) uint8_t bytes[1];
};
constexpr size_t BLOCK_HEADER_SIZE = offsetof(BlockHeader, bytes);
}  // namespace

// The C heap block goes through the engine's allocation seam like every other
// allocation, so tests can refuse a growth and count what is outstanding.
BlockHandle BlockAlloc(uint32_t size) {
    if (BLOCK_HEADER_SIZE > SIZE_MAX - size_t{size}) return nullptr;  // only on narrow size_t
    void* p = AllocZeroed(BLOCK_HEADER_SIZE + size);
    if (p == nullptr) return nullptr;
    static_cast<BlockHeader*>(p)->size = size;
    return p;
}

BlockHandle BlockReAlloc(BlockHandle block, uint32_t size) {
    if (block == nullptr || BLOCK_HEADER_SIZE > SIZE_MAX - size_t{size}) return nullptr;
    const uint32_t old = static_cast<BlockHeader*>(block)->size;
    void* p = Realloc(block, BLOCK_HEADER_SIZE + size);
    if (p == nullptr) return nullptr;
    auto* h = static_cast<BlockHeader*>(p);
    if (size > old) std::memset(h->bytes + old, 0, size - old);
    h->size = size;
    return p;
}

uint8_t* BlockLock(BlockHandle block) {
    return block == nullptr ? nullptr : static_cast<BlockHeader*>(block)->bytes;
}

void BlockFree(BlockHandle block) {
    Free(block);
}

#endif

}  // namespace flent::platform
