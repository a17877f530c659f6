// SPDX-License-Identifier: Apache-2.0
// flent check: every diagnostic of the read of each file, and a last line per
// file, handed out in the order the files were named, each file's lines
// before the next file's; or one JSON document for all files. Files are read
// by worker threads, each with its own stream context, without a tree: every
// payload is passed over.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_output.h"
#include "tools/flent/commands.h"
#include "tools/flent/diagnostic_form.h"
#include "tools/flent/findings.h"
#include "tools/flent/input_file.h"
#include "tools/flent/report.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

// One name to check: a path, or a problem found while listing (a directory
// that could not be walked, a list file that could not be read).
struct Item {
    std::string path;
    std::string problem;  // set: not read, reported as unreadable with this
};

enum class Verdict { Sound, Warnings, Errors, Unreadable };

struct Checked {
    Verdict verdict = Verdict::Sound;
    std::string text;  // the lines of text output
    ojson json;        // the file's object in --json
};

// Adds `dir`'s files, in name order at every level, walking down into its
// directories (not through links to directories, so that no walk loops).
void AddTree(const std::string& dir, std::vector<Item>* items) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        items->push_back({dir, "cannot be read: " + ec.message()});
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    if (ec) {
        items->push_back({dir, "cannot be read: " + ec.message()});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().string() < b.path().filename().string();
              });
    for (const fs::directory_entry& e : entries) {
        std::error_code tc;
        const bool isDir = e.is_directory(tc) && !e.is_symlink(tc);
        if (isDir) {
            AddTree(e.path().string(), items);
        } else if (!(e.is_symlink(tc) && e.is_directory(tc))) {
            items->push_back({e.path().string(), {}});
        }
    }
}

// The paths of a list, one per line (a carriage return before the line end
// is dropped, empty lines are passed over); `-` is standard input.
bool ReadList(const std::string& listFile, std::vector<std::string>* paths, std::string* problem) {
    FILE* f = OpenDocumentFile(listFile, problem);
    if (f == nullptr) return false;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) paths->push_back(line);
        line.clear();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths->push_back(line);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) *problem = "cannot be read: read error";
    return !failed;
}

Checked CheckOne(const Item& item, const CheckOptions& options) {
    Checked c;
    StreamRead read;
    if (item.problem.empty()) {
        // Only the diagnostics are shown: no tree is built, and the read keeps
        // only what the rules of reading look at later.
        read = ReadStreamFile(item.path, options.mode, {}, Keep::Diagnostics);
        if (options.strict) MakeStrict(read);
    } else {
        read.problem = item.problem;
    }
    const std::string& file = item.path;
    c.verdict = !read.readable     ? Verdict::Unreadable
                : read.HasErrors() ? Verdict::Errors
                : read.maxSeverity ? Verdict::Warnings
                                   : Verdict::Sound;
    const bool shown =
        !options.errorsOnly || c.verdict == Verdict::Errors || c.verdict == Verdict::Unreadable;
    if (options.json) {
        if (!shown) return c;
        c.json["file"] = ToDisplayUtf8(file);
        c.json["readable"] = read.readable;
        c.json["problem"] = read.readable ? ojson(nullptr) : ojson(read.problem);
        c.json["max_severity"] = read.maxSeverity;
        c.json["diagnostics"] = ojson::array();
        for (const Diagnostic& d : read.diagnostics) {
            if (options.errorsOnly && d.severity < 16) continue;
            c.json["diagnostics"].push_back(DiagnosticJson(d));
        }
        return c;
    }
    if (!shown) return c;
    for (const Diagnostic& d : read.diagnostics) {
        if (options.errorsOnly && d.severity < 16) continue;
        c.text += DiagnosticLine(file, d) + "\n";
    }
    const size_t n = read.diagnostics.size();
    if (!read.readable) {
        c.text += file + ": cannot be read: " + read.problem + "\n";
    } else if (n == 0) {
        c.text += file + ": no diagnostics\n";
    } else {
        c.text += file + ": " + std::to_string(n) + (n == 1 ? " diagnostic" : " diagnostics") +
                  ", highest severity " + std::to_string(read.maxSeverity) + " (" +
                  SeverityName(read.maxSeverity) + ")\n";
    }
    return c;
}

// A line on standard error, redrawn in place, while a long check runs on a
// terminal; gone before anything else is written.
class Progress {
  public:
    Progress(size_t total) : total_(total), on_(platform::IsTerminal(stderr)) {}
    void Show(size_t done) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        const std::string line =
            "flent: checked " + std::to_string(done) + " of " + std::to_string(total_) + " files";
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        shown_ = line.size();
    }
    void Clear() {
        if (shown_ == 0) return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
        std::fflush(stderr);
        shown_ = 0;
    }

  private:
    size_t total_;
    bool on_;
    size_t shown_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int RunCheck(const std::vector<std::string>& files, const CheckOptions& options) {
    std::vector<Item> items;
    std::vector<std::string> named = files;
    if (!options.filesFrom.empty()) {
        std::string problem;
        if (!ReadList(options.filesFrom, &named, &problem)) {
            Complain(options.filesFrom, problem);
            return EXIT_FILE;
        }
    }
    for (const std::string& path : named) {
        std::error_code ec;
        if (options.recursive && !IsStandardInput(path) && fs::is_directory(path, ec)) {
            AddTree(path, &items);
        } else {
            items.push_back({path, {}});
        }
    }

    const size_t count = items.size();
    std::vector<Checked> results(count);
    std::vector<char> ready(count, 0);
    std::mutex lock;
    std::condition_variable done;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= count) return;
            Checked c = CheckOne(items[i], options);
            const std::lock_guard<std::mutex> hold(lock);
            results[i] = std::move(c);
            ready[i] = 1;
            done.notify_all();
        }
    };
    std::vector<std::thread> workers;
    if (options.jobs > 1) {
        for (unsigned j = 0; j < options.jobs && j < count; ++j)
            workers.emplace_back(work);
    }
    // With one job the files are read here, each before its lines go out.
    const bool inline_ = workers.empty();

    int status = EXIT_OK;
    size_t tally[4] = {0, 0, 0, 0};
    ojson doc = {{"files", ojson::array()}};
    Progress progress(count);
    bool outputLost = false;
    for (size_t i = 0; i < count; ++i) {
        Checked c;
        if (inline_) {
            c = CheckOne(items[i], options);
        } else {
            std::unique_lock<std::mutex> hold(lock);
            while (!ready[i]) {
                if (done.wait_for(hold, std::chrono::milliseconds(100)) ==
                    std::cv_status::timeout) {
                    hold.unlock();
                    progress.Show(i);
                    hold.lock();
                }
            }
            c = std::move(results[i]);
        }
        ++tally[static_cast<int>(c.verdict)];
        if (c.verdict == Verdict::Errors || c.verdict == Verdict::Unreadable) status = EXIT_FILE;
        if (options.json) {
            if (!c.json.is_null()) doc["files"].push_back(std::move(c.json));
        } else if (!outputLost && !c.text.empty()) {
            progress.Clear();
            // Each file's lines are out before the next file's; once
            // standard output is lost there is no one to tell.
            outputLost = !Out(c.text) || !FlushOut();
        }
        progress.Show(i + 1);
    }
    next = count;  // workers that have not started take nothing more
    for (std::thread& t : workers)
        t.join();
    progress.Clear();

    const size_t sound = tally[0], warned = tally[1], errors = tally[2], unreadable = tally[3];
    if (options.json) {
        doc["summary"] = {{"files", count},
                          {"sound", sound},
                          {"with_warnings", warned},
                          {"with_errors", errors},
                          {"unreadable", unreadable}};
        Out(doc.dump(2) + "\n");
    } else if (count != 1 || options.recursive || !options.filesFrom.empty()) {
        // On standard error, so that standard output keeps one kind of line.
        const std::string line = "flent: " + std::to_string(count) +
                                 (count == 1 ? " file: " : " files: ") + std::to_string(sound) +
                                 " sound, " + std::to_string(warned) + " with warnings, " +
                                 std::to_string(errors) + " with errors, " +
                                 std::to_string(unreadable) + " unreadable\n";
        std::fputs(line.c_str(), stderr);
    }
    return status;
}

}  // namespace flent::tool
