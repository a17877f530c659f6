// SPDX-License-Identifier: Apache-2.0
#include "platform/process.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace flent::platform {

#ifdef _WIN32

// The suffix is added without looking at the name, so a caller passes the bare one: tool gives
// tool.exe, while tool.exe would give tool.exe.exe.
std::string ProgramFileName(const std::string& name) {
    return name + ".exe";
}

namespace {

// One argument as the C runtime splits a command line: in double quotes,
// backslashes doubled where a quote follows them, quotes escaped.
std::string QuoteArgument(const std::string& arg) {
    std::string q = "\"";
    // Backslashes are counted, not copied at once, because how many must be written depends on the
    // character that ends the run.
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // For n backslashes before a quote, 2n read back as the n and the odd one escapes the
            // quote. The argument a\"b has n = 1, so three backslashes go before its quote.
            q.append(backslashes * 2 + 1, '\\');
        } else {
            q.append(backslashes, '\\');
        }
        backslashes = 0;
        q += c;
    }
    q.append(backslashes * 2, '\\');
    return q + '"';
}

HANDLE OpenForChild(const std::string& path) {
    // The TRUE makes the handle inheritable; without it the child could not use the handle as its
    // output.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int RunProcess(const std::string& path, const std::vector<std::string>& args,
               const std::string& cwd, const std::string& outPath, const std::string& errPath,
               std::string* error, const std::string& inPath) {
    std::string line = QuoteArgument(path);
    for (const std::string& a : args)
        line += " " + QuoteArgument(a);
    HANDLE out = OpenForChild(outPath);
    HANDLE err = OpenForChild(errPath);
    // Both opens have been tried by now, so either one may have succeeded and need closing.
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
        *error = "cannot create the output files";
        return -1;
    }
    HANDLE in = INVALID_HANDLE_VALUE;
    if (!inPath.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        in = CreateFileA(inPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (in == INVALID_HANDLE_VALUE) {
            CloseHandle(out);
            CloseHandle(err);
            *error = "cannot open the input file";
            return -1;
        }
    }
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES applies to all three streams, so the input must be filled in even when
    // no file replaces it.
    si.hStdInput = in != INVALID_HANDLE_VALUE ? in : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    // Read before the CloseHandle calls, which may set the thread's last error themselves.
    const DWORD startError = GetLastError();
    // A started child has its own inherited handles, so the parent's are closed here whether or
    // not the start succeeded.
    CloseHandle(out);
    CloseHandle(err);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!started) {
        *error = "cannot start " + path + " (error " + std::to_string(startError) + ")";
        return -1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL got = GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!got) {
        *error = "cannot learn how " + path + " ended";
        return -1;
    }
    return static_cast<int>(code);
}

bool MakeFifo(const std::string&) {
    return false;
}

#else

std::string ProgramFileName(const std::string& name) {
    return name;
}

int RunProcess(const std::string& path, const std::vector<std::string>& args,
               const std::string& cwd, const std::string& outPath, const std::string& errPath,
               std::string* error, const std::string& inPath) {
    // Built before fork, since growing a vector in the child would allocate, which is not
    // async-signal-safe. The pointers borrow from path and args, which outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot start a process: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        // Opened after the chdir, so relative output and input paths, and a relative program path,
        // are taken from cwd when one is given.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        close(out);
        close(err);
        if (!inPath.empty()) {
            const int in = open(inPath.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) _exit(126);
            close(in);
        }
        execv(path.c_str(), argv.data());
        // Reached only when execv fails. The parent receives 127 (or 126 from the setup steps
        // above) as an ordinary exit status. _exit leaves the stdio buffers copied by fork
        // unflushed, so the parent's pending output is not written twice.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = std::string("cannot wait for ") + path + ": " + std::strerror(errno);
            return -1;
        }
    }
    // A child ended by a signal has no exit status to extract.
    if (!WIFEXITED(status)) {
        *error = path + " did not exit normally";
        return -1;
    }
    // The system passes on the low eight bits, so a program that calls exit(257) is seen as 1.
    return WEXITSTATUS(status);
}

bool MakeFifo(const std::string& path) {
    // Fails when something already stands at the path; the process's umask may narrow the 0600.
    return mkfifo(path.c_str(), 0600) == 0;
}

#endif

}  // namespace flent::platform
