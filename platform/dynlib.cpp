// SPDX-License-Identifier: Apache-2.0
#include "platform/dynlib.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace flent::platform {

namespace {

// Finds and loads shared libraries through the system loader, with one of two branches compiled:
// Windows or dlopen. A handle from LibraryOpen feeds LibraryFind and ends in LibraryClose, after
// which addresses taken from that library must no longer be called. Failure comes back as null or
// false, and only LibraryOpen also gives a reason in words. ExecutableDirectory stands apart: it
// fetches the program's full path into the caller's buffer, and KeepDirectory shortens it there.
void CopyText(const char* text, char* buffer, size_t size) {
    if (size == 0) return;
    std::snprintf(buffer, size, "%s", text == nullptr ? "" : text);
}

// Cuts `buffer` (holding `length` bytes) at its last separator.
bool KeepDirectory(char* buffer, size_t length) {
    for (size_t i = length; i > 0; --i) {
        const char c = buffer[i - 1];
        if (c == '/' || c == '\\') {
            // A file right under the root keeps the root itself.
            const bool root = i == 1 || (i == 3 && buffer[1] == ':');
            buffer[root ? i : i - 1] = '\0';
            return true;
        }
    }
    return false;
}

}  // namespace

#ifdef _WIN32

LibraryHandle LibraryOpen(const char* path, char* error, size_t errorSize) {
    if (path == nullptr) {
        CopyText("no path given", error, errorSize);
        return nullptr;
    }
    HMODULE module = LoadLibraryA(path);
    if (module != nullptr) return module;
    // Read at once, because a later system call may overwrite the code.
    const DWORD code = GetLastError();
    if (errorSize == 0) return nullptr;
    // Inserts are ignored because no arguments are passed for placeholders such as %1 in a
    // message. A result of 0 also covers a message too long for the buffer, so the bare number is
    // written instead.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, error, static_cast<DWORD>(errorSize), nullptr);
    if (n == 0) {
        std::snprintf(error, errorSize, "system error %lu", static_cast<unsigned long>(code));
        return nullptr;
    }
    // The system's messages end in a line break and often a full stop.
    size_t len = std::strlen(error);
    while (len > 0 && (error[len - 1] == '\r' || error[len - 1] == '\n' || error[len - 1] == ' ' ||
                       error[len - 1] == '.')) {
        error[--len] = '\0';
    }
    return nullptr;
}

LibrarySymbol LibraryFind(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<LibrarySymbol>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void LibraryClose(LibraryHandle library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

bool ExecutableDirectory(char* buffer, size_t size) {
    if (buffer == nullptr || size < 2) return false;
    const DWORD capacity = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
    const DWORD n = GetModuleFileNameA(nullptr, buffer, capacity);
    // A full buffer means the name was cut.
    if (n == 0 || n >= capacity) return false;
    return KeepDirectory(buffer, n);
}

const char* SharedLibraryPrefix() {
    return "";
}
const char* SharedLibrarySuffix() {
    return ".dll";
}

#else

LibraryHandle LibraryOpen(const char* path, char* error, size_t errorSize) {
    if (path == nullptr) {
        CopyText("no path given", error, errorSize);
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a later
    // call; RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
    // afterwards.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) CopyText(dlerror(), error, errorSize);
    return handle;
}

LibrarySymbol LibraryFind(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<LibrarySymbol>(dlsym(library, name));
}

void LibraryClose(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

bool ExecutableDirectory(char* buffer, size_t size) {
    if (buffer == nullptr || size < 2) return false;
    // readlink writes no terminator, so one byte is held back for it. With size 16 at most 15
    // bytes arrive, and exactly 15 is refused as possibly cut, so 14 is the longest path accepted.
    const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    // A link that fills the buffer may have been cut.
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
    buffer[n] = '\0';
    return KeepDirectory(buffer, static_cast<size_t>(n));
}

const char* SharedLibraryPrefix() {
    return "lib";
}
const char* SharedLibrarySuffix() {
    return ".so";
}

#endif

}  // namespace flent::platform
