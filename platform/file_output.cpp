// SPDX-License-Identifier: Apache-2.0
#include "platform/file_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace flent::platform {

#ifdef _WIN32

// Carries out the file steps that differ between Windows and POSIX, and reports failures through
// errno on both. To replace a file, the caller creates a new one, writes it, syncs it, closes it
// and then moves it over the old name; syncing before the move keeps the name from pointing at
// contents not yet stored. The remaining functions supply a scratch file and adjust the standard
// streams or the signals for the whole process.
FILE* CreateNewFile(const char* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = -1;
    const errno_t e = _sopen_s(&fd, path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                               _S_IREAD | _S_IWRITE);
    if (e != 0 || fd < 0) {
        errno = e != 0 ? e : EIO;
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        // The descriptor still belongs to this function when _fdopen fails; errno is saved because
        // _close may change it.
        const int error = errno;
        _close(fd);
        errno = error;
    }
    return file;
}

bool SyncFile(FILE* file) {
    if (std::fflush(file) != 0) return false;
    struct _stat64 st = {};
    // A pipe or device is done once flushed. If _fstat64 itself fails, _commit decides the result.
    if (_fstat64(_fileno(file), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG) return true;
    return _commit(_fileno(file)) == 0;
}

bool MoveFileOver(const char* from, const char* to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    // The source must be closed first, since a stream from CreateNewFile does not share delete
    // access.
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
    const DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
            : error == ERROR_DISK_FULL                                       ? ENOSPC
                                                                             : EIO;
    return false;
}

void ReportWriteFailuresAsErrors() {}

FILE* OpenScratchFile() {
    // The C library's tmpfile may put its file in the root folder, which a
    // user cannot write to: a name in the user's temporary folder instead,
    // opened to be deleted on close ("D").
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    // GetTempFileNameW, given 0, picks an unused name and creates an empty file under it, which is
    // why a failed open below has to delete it.
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"fl", 0, name) == 0) {
        errno = EIO;
        return nullptr;
    }
    FILE* file = _wfopen(name, L"w+bD");
    if (file == nullptr) DeleteFileW(name);
    return file;
}

void BinaryStandardInput() {
    _setmode(_fileno(stdin), _O_BINARY);
}

bool IsTerminal(FILE* file) {
    return _isatty(_fileno(file)) != 0;
}

void BinaryStandardOutput() {
    // Text already buffered goes out under the old mode before the switch.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

#else

FILE* CreateNewFile(const char* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    int fd;
    do {
        // O_EXCL makes the existence test and the creation one step, and also refuses a symbolic
        // link at the path. O_CLOEXEC keeps the descriptor out of programs started by exec.
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool SyncFile(FILE* file) {
    if (std::fflush(file) != 0) return false;
    const int fd = fileno(file);
    struct stat st = {};
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return true;
    int r;
    do {
        r = fsync(fd);
    } while (r != 0 && errno == EINTR);
    // A file system that cannot sync (EINVAL) still took the bytes.
    return r == 0 || errno == EINVAL;
}

bool MoveFileOver(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

void ReportWriteFailuresAsErrors() {
    // Ignored signals stay ignored across exec, so programs started afterwards inherit both
    // settings.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

FILE* OpenScratchFile() {
    return std::tmpfile();
}

void BinaryStandardInput() {}

bool IsTerminal(FILE* file) {
    return isatty(fileno(file)) != 0;
}

void BinaryStandardOutput() {}

#endif

}  // namespace flent::platform
