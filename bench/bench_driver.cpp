// SPDX-License-Identifier: Apache-2.0
// flent-bench: builds the benchmark documents, times every measurement in
// interleaved rounds within one run and prints each result with the ratio to
// the baseline measured in the same run (one fread of the file, or
// msgpack-cxx parsing the same tree from memory).
//
//   flent-bench [--rounds N] [--scale X] [--dir DIR] [--no-series] [--no-fresh]
//               [--only NAME]  (run only the timed cases whose name holds NAME,
//                               e.g. "file A", for a profiler)
//   flent-bench --instructions flent|msgpack [--scale X] [--dir DIR]
//
// Run it pinned to one core (scripts/bench.sh does). --instructions reads the
// entry-heavy document once with only that read collected by callgrind
// (valgrind --tool=callgrind --collect-atstart=no); it prints the entry count
// so the caller can divide.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/doc_gen.h"
#include "bench/flent_ops.h"
#include "bench/heap_count.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace flent::bench {
namespace {

using Clock = std::chrono::steady_clock;

// With no arguments the defaults give the full set of tables. An empty `dir` makes main create a
// temporary directory, and empty `instructions` and `child` leave the special modes off. `child`
// and `childPath` are set together by the one option --child.
struct Options {
    int rounds = 7;
    double scale = 1.0;
    std::string dir;
    bool series = true;
    bool fresh = true;
    std::string instructions;  // "flent" or "msgpack": callgrind mode
    std::string child;         // fresh-process measurement
    std::string childPath;
};

// Takes the samples by value, so sorting does not disturb the caller's order. With three samples
// {3, 1, 2} the sorted middle v[1] = 2 is returned; with four, {4, 1, 3, 2}, the result is the
// mean of v[1] and v[2], 2.5. No samples give 0, which also keeps the even branch from indexing an
// empty vector.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Uses the monotonic clock, so a change of the wall clock during a pass cannot distort the result.
// Whatever `f` returns is dropped; callers store their results in g_sink instead.
template <class F>
double TimeNs(F&& f) {
    const auto t0 = Clock::now();
    f();
    const auto t1 = Clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

// Timed code stores its result here. A volatile write counts as observable behaviour, so the
// compiler has to produce the value rather than drop it as unused.
volatile uint64_t g_sink;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs after a short fwrite as well. Its result matters too:
    // buffered bytes may reach the file only here, so a full disk can show up at this point.
    return std::fclose(f) == 0 && ok;
}

// A document in both encodings, on disk and in memory.
struct Doc {
    // Borrowed, not copied: the string has to outlive the Doc. main passes literals.
    const char* name;
    std::string path;
    std::vector<uint8_t> bytes;
    // May be empty, in which case Documents prints no MessagePack size.
    std::vector<uint8_t> msgpack;
    uint64_t entries = 0;
};

// Runs the generator for the same shape and scale into different sinks: one keeps the bytes, one
// counts entries. The per-entry figures hold only if both passes produce the same document. A file
// that cannot be written ends the program with status 1, since every later measurement reads it
// back.
Doc MakeDoc(Shape shape, const char* name, const Options& o) {
    Doc d;
    d.name = name;
    StreamEmitter s(0, 0x5A3C96E1);
    Generate(shape, o.scale, s);
    d.bytes = std::move(s.bytes);
    CountingEmitter c;
    Generate(shape, o.scale, c);
    d.entries = c.entries;
    d.msgpack = MsgpackOf(shape, o.scale);
    d.path = o.dir + "/" + name + ".flent";
    if (!WriteFile(d.path, d.bytes)) {
        std::fprintf(stderr, "flent-bench: cannot write %s\n", d.path.c_str());
        std::exit(1);
    }
    return d;
}

// A measurement in a process of its own, started afresh, so its heap has
// never been used: the first touch of every page is part of the time.
double FreshNs(const std::string& what, const std::string& path) {
    // The pipe carries one number. The child's standard output is tied to its write end, the child
    // runs this same program with --child, and Child prints the time in nanoseconds for the parent
    // to parse.
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        // fork alone would hand the child a copy of the parent's used heap. Replacing the process
        // image through /proc/self/exe starts the same binary with a new one.
        execl("/proc/self/exe", "flent-bench", "--child", what.c_str(), path.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the flush of stdio buffers copied from the
        // parent; with descriptor 1 now the pipe, that text would otherwise arrive where the
        // parent expects a number.
        _exit(127);
    }
    // The parent has to drop its own write end before reading. While it stays open, a child that
    // exits without printing would never produce end of file, and read would block for good.
    close(fds[1]);
    // Zero-filled, and read takes at most 63 of the 64 bytes, so the text stays terminated for
    // atof.
    char buf[64] = {0};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    // Collects the finished child so that repeated passes do not pile up zombies. The result
    // depends on whether output arrived, not on the exit status.
    waitpid(pid, &status, 0);
    return n > 0 ? std::atof(buf) : 0;
}

// The --child side of FreshNs. A file that cannot be opened (1) or an unknown measurement name (2)
// returns before anything is printed, so the parent reads nothing and reports 0.
int Child(const Options& o) {
    double ns = 0;
    if (o.child == "fread") {
        FILE* f = std::fopen(o.childPath.c_str(), "rb");
        if (f == nullptr) return 1;
        // The size is found through a separate open before the clock starts. The timed part then
        // holds only open, malloc, fread, free and close.
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        ns = TimeNs([&] {
            FILE* g = std::fopen(o.childPath.c_str(), "rb");
            auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
            g_sink = std::fread(p, 1, static_cast<size_t>(size), g);
            std::free(p);
            std::fclose(g);
        });
    } else if (o.child == "build") {
        ns = TimeNs([&] { g_sink = BuildFromFile(o.childPath); });
    } else {
        return 2;
    }
    // Whole nanoseconds on one line, the form FreshNs parses with atof.
    std::printf("%.0f\n", ns);
    return 0;
}

// Rounds of several measurements, run one after the other in each round so
// that drift of the machine affects all alike.
class Rounds {
  public:
    // Only measurements whose name contains `only` run (all when empty).
    static inline std::string only;
    // `untimed`, when given, runs before every pass of `f`, outside its time.
    void Add(const std::string& name, std::function<void()> f,
             std::function<void()> untimed = nullptr) {
        // A case filtered out leaves no trace, so Ms later returns 0 for its name and the report
        // still prints its row.
        if (!only.empty() && name.find(only) == std::string::npos) return;
        names_.push_back(name);
        fns_.push_back(std::move(f));
        untimed_.push_back(std::move(untimed));
        times_.emplace_back();
    }
    void Run(int rounds) {
        // One unrecorded pass of each case, so that file cache, heap and code are warm before the
        // first sample. The untimed step runs here as well, giving this pass the same starting
        // state as the recorded ones.
        for (size_t i = 0; i < fns_.size(); ++i) {
            if (untimed_[i]) untimed_[i]();
            fns_[i]();  // warm-up
        }
        for (int r = 0; r < rounds; ++r) {
            for (size_t i = 0; i < fns_.size(); ++i) {
                // An omitted `untimed` is stored as an empty std::function, which tests false, so
                // such a case goes straight to its timing.
                if (untimed_[i]) untimed_[i]();
                times_[i].push_back(TimeNs(fns_[i]));
            }
        }
    }
    // Turns the median from nanoseconds into milliseconds: 2,500,000 ns gives 2.5. The first
    // matching name wins, so names have to be unique within one Rounds object. A name that was
    // never added gives 0.
    double Ms(const std::string& name) const {
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return Median(times_[i]) / 1e6;
        return 0;
    }

  private:
    // The four vectors run in parallel: index i is the same case in each. Add extends them
    // together, and only Run appends samples to times_[i].
    std::vector<std::string> names_;
    std::vector<std::function<void()>> fns_;
    std::vector<std::function<void()>> untimed_;
    std::vector<std::vector<double>> times_;
};

// A ratio of 0 marks an anchor row and leaves out the ratio column. A NaN does the same because it
// fails the comparison: when --only skips both a case and its anchor, 0 / 0 prints as a plain
// time.
void Row(const char* what, double ms, const char* ratioName, double ratio) {
    if (ratio > 0) {
        std::printf("| %-52s | %10.2f ms | %8.3f x %s\n", what, ms, ratio, ratioName);
    } else {
        std::printf("| %-52s | %10.2f ms |\n", what, ms);
    }
}

// `peak` is in bytes above what was live before the measurement, and `calls` is the number of
// allocator calls during it, so heap already in use is not charged to the case.
struct HeapUse {
    uint64_t peak = 0;
    uint64_t calls = 0;
    uint64_t entries = 0;
};

HeapUse FlentHeap(const Doc& d) {
    // Prepared ahead of the first snapshot, so that whatever the preparation allocates is not
    // charged to the tree.
    FlatRead flat = PrepareFlat(d.bytes);
    const HeapCounts before = Heap();
    // Has to come between the first snapshot and the build; otherwise a higher peak from earlier
    // work would be reported as this one's.
    ResetHeapPeak();
    void* tree = KeepTreeFromFlat(flat);
    const HeapCounts after = Heap();
    HeapUse u;
    // The peak is absolute, so the bytes live beforehand are taken off: 1,000 live before and a
    // peak of 5,000 give 4,000 for the build.
    u.peak = after.peak - before.live;
    u.calls = after.calls - before.calls;
    // Counted from the built tree, not copied from the Doc, so HeapTable can print it beside
    // figures based on the generator's count. It runs after the second snapshot and so cannot
    // affect the measurement.
    u.entries = CountEntries(tree);
    ReleaseTree(tree);
    FinishFlat(flat);
    return u;
}

// The streaming reader passing over every payload, from the file.
HeapUse PassOverHeap(const Doc& d) {
    // Nothing is kept here, so live bytes at the end would say little. The peak still shows the
    // most held at once, even if it was freed before the call returned.
    const HeapCounts before = Heap();
    ResetHeapPeak();
    g_sink = PassOverFile(d.path);
    const HeapCounts after = Heap();
    return {after.peak - before.live, after.calls - before.calls, d.entries};
}

// The packed input was in memory before the first snapshot, so only what parsing adds is counted.
// The parsed object is released after the second snapshot, outside the measurement.
HeapUse MsgpackHeap(const Doc& d) {
    const HeapCounts before = Heap();
    ResetHeapPeak();
    void* h = KeepMsgpack(d.msgpack);
    const HeapCounts after = Heap();
    ReleaseMsgpack(h);
    return {after.peak - before.live, after.calls - before.calls, d.entries};
}

void Documents(const Options& o, Doc& ah, Doc& eh, Doc& rs) {
    std::printf("documents (deterministic, scale %.3g):\n", o.scale);
    for (const Doc* d : {&ah, &eh, &rs}) {
        // 1048576 is 1024 * 1024, so 2,097,152 bytes print as 2.00 MiB. The entry count is cast
        // because uint64_t need not be the type %llu expects.
        std::printf("  %-12s %8.2f MiB, %9llu entries, %5.2f bytes/entry", d->name,
                    d->bytes.size() / 1048576.0, static_cast<unsigned long long>(d->entries),
                    static_cast<double>(d->bytes.size()) / d->entries);
        if (!d->msgpack.empty())
            std::printf("; MessagePack %8.2f MiB", d->msgpack.size() / 1048576.0);
        std::printf("\n");
    }
    if (!HaveMsgpack())
        std::printf("  built without msgpack-cxx: the MessagePack rows are left out\n");
}

// Registers every case in one Rounds object, runs them interleaved, then prints from the stored
// medians. Anchors and cases have to share that run, or the ratios would compare different states
// of the machine.
void MainTable(const Options& o, Doc& ah, Doc& eh, Doc& rs) {
    // The vector zero-fills its storage, so the pages have been touched before the first fread
    // into it. That is what sets "reused A" apart from "fread A", which gets a new buffer on every
    // pass.
    std::vector<uint8_t> bufA(ah.bytes.size());
    FlatRead flatA = PrepareFlat(ah.bytes), flatE = PrepareFlat(eh.bytes),
             flatR = PrepareFlat(rs.bytes);
    WriteJob writeA = PrepareWrite(ah.bytes), writeE = PrepareWrite(eh.bytes);
    const std::string outPath = o.dir + "/written.flent";

    // These names are the keys the report passes to Ms, with A, E and R for the array-heavy,
    // entry-heavy and record-shaped documents. Nothing else ties the two together: a key changed
    // on one side alone reads as 0.
    Rounds r;
    r.Add("fread A", [&] { g_sink = FreadMalloced(ah.path, ah.bytes.size()); });
    r.Add("reused A", [&] { g_sink = FreadFile(ah.path, bufA); });
    r.Add("file A", [&] { g_sink = BuildFromFile(ah.path); });
    r.Add("flat A", [&] { g_sink = BuildFromFlat(flatA); });
    r.Add("fread E", [&] { g_sink = FreadMalloced(eh.path, eh.bytes.size()); });
    r.Add("file E", [&] { g_sink = BuildFromFile(eh.path); });
    r.Add("flat E", [&] { g_sink = BuildFromFlat(flatE); });
    r.Add("len E", [&] { g_sink = static_cast<uint64_t>(ExportLength(eh.path)); });
    r.Add("data E", [&] { g_sink = static_cast<uint64_t>(ExportDataLength(eh.path)); });
    r.Add("len A", [&] { g_sink = static_cast<uint64_t>(ExportLength(ah.path)); });
    r.Add("fread R", [&] { g_sink = FreadMalloced(rs.path, rs.bytes.size()); });
    r.Add("file R", [&] { g_sink = BuildFromFile(rs.path); });
    r.Add("flat R", [&] { g_sink = BuildFromFlat(flatR); });
    r.Add("len R", [&] { g_sink = static_cast<uint64_t>(ExportLength(rs.path)); });
    r.Add("data R", [&] { g_sink = static_cast<uint64_t>(ExportDataLength(rs.path)); });
    r.Add("pass R", [&] { g_sink = PassOverFile(rs.path); });
    r.Add("pass E", [&] { g_sink = PassOverFile(eh.path); });
    if (HaveMsgpack()) {
        r.Add("mp A", [&] { g_sink = MsgpackParse(ah.msgpack); });
        r.Add("mp E", [&] { g_sink = MsgpackParse(eh.msgpack); });
    }
    if (HaveWriter()) {
        // WriteFile opens with "wb", so emptying the file left by an earlier pass falls inside the
        // measured time here. HostAndWriterTable removes the old file outside the time instead.
        r.Add("fwrite A", [&] { g_sink = WriteFile(outPath, ah.bytes); });
        r.Add("write A", [&] { g_sink = WriteTree(writeA, outPath); });
        r.Add("fwrite E", [&] { g_sink = WriteFile(outPath, eh.bytes); });
        r.Add("write E", [&] { g_sink = WriteTree(writeE, outPath); });
    }
    r.Run(o.rounds);
    // The lambdas hold these by reference, so they may be finished only after Run. The report
    // below needs just the recorded times.
    FinishFlat(flatA);
    FinishFlat(flatE);
    FinishFlat(flatR);
    FinishWrite(writeA);
    FinishWrite(writeE);

    std::printf("\n%d interleaved rounds, medians\n", o.rounds);
    std::printf(
        "anchor: one fread of the whole file into a buffer malloc'd for it (a file of\n"
        "this size gets fresh pages from the system on every pass)\n");
    std::printf("| %-52s | %13s | ratio\n", "measurement", "time");
    std::printf("|%s|%s|------\n", std::string(54, '-').c_str(), std::string(15, '-').c_str());
    const double freadA = r.Ms("fread A"), freadE = r.Ms("fread E");
    Row("array-heavy: fread into a malloc'd buffer (anchor)", freadA, "", 0);
    Row("array-heavy: fread into a buffer used before", r.Ms("reused A"), "fread",
        r.Ms("reused A") / freadA);
    Row("array-heavy: build + teardown from FILE", r.Ms("file A"), "fread",
        r.Ms("file A") / freadA);
    Row("array-heavy: build + teardown from flat buffer", r.Ms("flat A"), "fread",
        r.Ms("flat A") / freadA);
    Row("array-heavy: GetSizesTableLength", r.Ms("len A"), "fread", r.Ms("len A") / freadA);
    if (HaveMsgpack())
        Row("array-heavy: msgpack-cxx parse from memory", r.Ms("mp A"), "fread",
            r.Ms("mp A") / freadA);
    if (HaveWriter()) {
        Row("array-heavy: one fwrite of the bytes (anchor)", r.Ms("fwrite A"), "", 0);
        Row("array-heavy: write the tree back to a file", r.Ms("write A"), "fwrite",
            r.Ms("write A") / r.Ms("fwrite A"));
    }
    Row("entry-heavy: fread into a malloc'd buffer (anchor)", freadE, "", 0);
    const double mpE = HaveMsgpack() ? r.Ms("mp E") : 0;
    // Each key serves both as the lookup into the results and as the selector of the label. strcmp
    // is needed because equal string literals need not share an address.
    for (const char* k : {"file E", "flat E", "len E", "data E"}) {
        const char* label =
            std::strcmp(k, "file E") == 0   ? "entry-heavy: build + teardown from FILE"
            : std::strcmp(k, "flat E") == 0 ? "entry-heavy: build + teardown, flat buffer"
            : std::strcmp(k, "len E") == 0  ? "entry-heavy: GetSizesTableLength"
                                            : "entry-heavy: GetSizesTableDataLength";
        Row(label, r.Ms(k), "fread", r.Ms(k) / freadE);
    }
    if (HaveMsgpack())
        Row("entry-heavy: msgpack-cxx parse from memory", mpE, "fread", mpE / freadE);
    if (HaveWriter()) {
        Row("entry-heavy: one fwrite of the bytes (anchor)", r.Ms("fwrite E"), "", 0);
        Row("entry-heavy: write the tree back to a file", r.Ms("write E"), "fwrite",
            r.Ms("write E") / r.Ms("fwrite E"));
    } else {
        std::printf("| writing the tree back: this build has no stream writer\n");
    }

    const double freadR = r.Ms("fread R");
    Row("record-shaped: fread into a malloc'd buffer (anchor)", freadR, "", 0);
    for (const char* k : {"file R", "flat R", "len R", "data R"}) {
        const char* label =
            std::strcmp(k, "file R") == 0   ? "record-shaped: build + teardown from FILE"
            : std::strcmp(k, "flat R") == 0 ? "record-shaped: build + teardown, flat buffer"
            : std::strcmp(k, "len R") == 0  ? "record-shaped: GetSizesTableLength"
                                            : "record-shaped: GetSizesTableDataLength";
        Row(label, r.Ms(k), "fread", r.Ms(k) / freadR);
    }
    Row("record-shaped: streaming reader, every payload passed over", r.Ms("pass R"), "fread",
        r.Ms("pass R") / freadR);
    // Sums the two export times before dividing: 3 ms and 5 ms against a 4 ms build print 2.000.
    std::printf("| record-shaped: both exports against one build from FILE %8.3f x\n",
                (r.Ms("len R") + r.Ms("data R")) / r.Ms("file R"));
    std::printf("| record-shaped: build from FILE against the pass-over   %8.3f x\n",
                r.Ms("file R") / r.Ms("pass R"));
    std::printf(
        "| entry-heavy: streaming reader, every payload passed over %7.2f ms, build "
        "from FILE against it %6.3f x\n",
        r.Ms("pass E"), r.Ms("file E") / r.Ms("pass E"));

    std::printf("\nentry-heavy entries per second (%llu entries)\n",
                static_cast<unsigned long long>(eh.entries));
    // Milliseconds become seconds before the division. 2,000,000 entries in 50 ms are 2,000,000 /
    // 0.05 = 40,000,000 per second, printed as 40.00 M/s.
    const double fileRate = eh.entries / (r.Ms("file E") / 1e3);
    const double flatRate = eh.entries / (r.Ms("flat E") / 1e3);
    if (HaveMsgpack()) {
        const double mpRate = eh.entries / (mpE / 1e3);
        std::printf("  msgpack-cxx (memory)  %7.2f M/s\n", mpRate / 1e6);
        // Both rates use the same entry count, so this ratio is the inverse of the time ratio:
        // above 1 means flent took less time.
        std::printf("  flent from FILE       %7.2f M/s  = %5.3f x msgpack-cxx\n", fileRate / 1e6,
                    fileRate / mpRate);
        std::printf("  flent from memory     %7.2f M/s  = %5.3f x msgpack-cxx\n", flatRate / 1e6,
                    flatRate / mpRate);
    } else {
        std::printf("  flent from FILE %7.2f M/s, from memory %7.2f M/s\n", fileRate / 1e6,
                    flatRate / 1e6);
    }
}

// What a long-running host sees: a file read again on a heap that read it
// before, against the same fread into a buffer used before; and the writer
// against one fwrite of the same bytes (a plain copy of them) and against
// msgpack-cxx packing the same tree.
void HostAndWriterTable(const Options& o, Doc& ah, Doc& eh, Doc& rs) {
    std::vector<uint8_t> bufA(ah.bytes.size());
    WriteJob writes[3] = {PrepareWrite(ah.bytes), PrepareWrite(eh.bytes), PrepareWrite(rs.bytes)};
    // Starts as null pointers because the release loop passes all three on, also in a build that
    // never fills them.
    void* packs[3] = {};
    const Doc* docs[3] = {&ah, &eh, &rs};
    const char* keys[3] = {"A", "E", "R"};
    // Every write makes a new file: the one before goes outside the time.
    const std::string outPath = o.dir + "/written.out";
    // On the first pass there may be no file to remove; the error from std::remove is ignored.
    const auto removeOut = [&] { std::remove(outPath.c_str()); };
    Rounds r;
    r.Add("host reused A", [&] { g_sink = FreadFile(ah.path, bufA); });
    r.Add("host file A", [&] { g_sink = BuildFromFile(ah.path); });
    for (int i = 0; i < 3; ++i) {
        const std::string k = keys[i];
        // `i` is captured by value because the loop variable is gone by the time Run calls the
        // lambda. The arrays and the path are captured by reference and live until the function
        // returns.
        r.Add(
            "copy " + k, [&, i] { g_sink = WriteFile(outPath, docs[i]->bytes); }, removeOut);
        if (HaveWriter())
            r.Add(
                "write " + k, [&, i] { g_sink = WriteTree(writes[i], outPath); }, removeOut);
        if (HaveMsgpack()) {
            // Parsed once during setup, so the timed case covers packing and writing but not
            // parsing.
            packs[i] = KeepMsgpack(docs[i]->msgpack);
            r.Add(
                "pack " + k, [&, i] { g_sink = MsgpackPackToFile(packs[i], outPath); }, removeOut);
        }
    }
    r.Run(o.rounds);
    // Has to follow Run, whose lambdas still index both arrays.
    for (int i = 0; i < 3; ++i) {
        FinishWrite(writes[i]);
        ReleaseMsgpack(packs[i]);
    }

    std::printf("\nlong-running host and writer, %d interleaved rounds, medians\n", o.rounds);
    std::printf("| %-52s | %13s | ratio\n", "measurement", "time");
    std::printf("|%s|%s|------\n", std::string(54, '-').c_str(), std::string(15, '-').c_str());
    const double reused = r.Ms("host reused A");
    Row("array-heavy: fread into a buffer used before (anchor)", reused, "", 0);
    Row("array-heavy: build + teardown from FILE, read before", r.Ms("host file A"), "fread",
        r.Ms("host file A") / reused);
    for (int i = 0; i < 3; ++i) {
        const std::string k = keys[i];
        const std::string name = docs[i]->name;
        const double copy = r.Ms("copy " + k);
        Row((name + ": one fwrite of the bytes (anchor)").c_str(), copy, "", 0);
        if (HaveWriter()) {
            // One median is set against two anchors. A write of 6 ms with a copy of 3 ms and a
            // pack of 12 ms prints 2.000 x fwrite and then 0.500 x pack.
            const double write = r.Ms("write " + k);
            Row((name + ": write the tree back to a file").c_str(), write, "fwrite", write / copy);
            if (HaveMsgpack())
                Row((name + ": the same against msgpack-cxx's pack").c_str(), write, "pack",
                    write / r.Ms("pack " + k));
        }
        if (HaveMsgpack())
            Row((name + ": msgpack-cxx pack + one fwrite").c_str(), r.Ms("pack " + k), "fwrite",
                r.Ms("pack " + k) / copy);
    }
}

// Alternates the two measurements within each round, as Rounds does, but without a warm-up: every
// sample comes from a new process, and its first-use cost is what is being measured.
void FreshTable(const Options& o, Doc& ah, Doc& eh, Doc& rs) {
    std::printf("\nfresh process per pass (heap never used before), %d rounds, medians\n",
                o.rounds);
    for (const Doc* d : {&ah, &eh, &rs}) {
        std::vector<double> fr, bu;
        for (int i = 0; i < o.rounds; ++i) {
            fr.push_back(FreshNs("fread", d->path));
            bu.push_back(FreshNs("build", d->path));
        }
        const double f = Median(fr) / 1e6, b = Median(bu) / 1e6;
        std::printf(
            "  %-12s malloc + fread %8.2f ms, build + teardown from FILE %8.2f ms = "
            "%6.3f x\n",
            d->name, f, b, b / f);
    }
}

void HeapTable(Doc& ah, Doc& eh, Doc& rs) {
    // Without heap counting there are no figures to show, so the whole table is left out.
    if (!HeapCounting()) return;
    std::printf("\npeak heap while the tree is built (usable bytes of every block)\n");
    for (const Doc* d : {&ah, &eh, &rs}) {
        const HeapUse f = FlentHeap(*d);
        // The per-entry figures divide by the generator's count, while the last column shows the
        // count taken from the tree. A difference between the two would mean the averages do not
        // describe the tree that was built.
        std::printf(
            "  %-12s flent   %9.2f MiB = %6.3f x file, %6.1f B/entry, %6.3f allocations/entry"
            " (tree holds %llu entries)\n",
            d->name, f.peak / 1048576.0, static_cast<double>(f.peak) / d->bytes.size(),
            static_cast<double>(f.peak) / d->entries, static_cast<double>(f.calls) / d->entries,
            static_cast<unsigned long long>(f.entries));
        const HeapUse p = PassOverHeap(*d);
        std::printf("  %-12s pass-over %7.2f MiB = %6.3f x file, %6.3f allocations/entry\n",
                    d->name, p.peak / 1048576.0, static_cast<double>(p.peak) / d->bytes.size(),
                    static_cast<double>(p.calls) / d->entries);
        if (HaveMsgpack()) {
            const HeapUse m = MsgpackHeap(*d);
            // The input ratio here is against the MessagePack bytes, not the flent file. The last
            // figure compares the two peaks directly: 30 MiB against 40 MiB prints 0.750.
            std::printf(
                "  %-12s msgpack %9.2f MiB = %6.3f x its input, %6.1f B/entry, %6.3f "
                "allocations/entry; flent/msgpack heap %5.3f\n",
                d->name, m.peak / 1048576.0, static_cast<double>(m.peak) / d->msgpack.size(),
                static_cast<double>(m.peak) / d->entries, static_cast<double>(m.calls) / d->entries,
                static_cast<double>(f.peak) / m.peak);
        }
    }
}

// Builds each series at m and at 2m and prints the quotient of the medians, so growth shows
// without a fixed time limit. With 3.0 ms at m and 6.3 ms at 2m it prints 2.10, close to linear.
void SeriesTable(const Options& o) {
    std::printf(
        "\nscaling, t(2m)/t(m) from a flat buffer (2.0 linear, 4.0 quadratic), "
        "%d rounds, medians\n",
        o.rounds);
    struct Run {
        Series s;
        std::vector<uint32_t> ms;
    };
    // The sizes are values of m, and each also costs a build at 2m, so 1000000 means a series of
    // 2000000 as well. The List40 sizes double from one to the next, so the larger build of one
    // column has the size of the smaller build of the next.
    const std::vector<Run> runs = {
        {Series::DistinctTags, {10000, 100000, 1000000}},
        {Series::RepeatedTag, {10000, 100000, 1000000}},
        {Series::Chains, {10000, 100000, 1000000}},
        {Series::List41, {10000, 100000, 1000000}},
        {Series::List40, {1000, 2000, 4000}},
    };
    for (const Run& run : runs) {
        std::printf("  %-36s", SeriesName(run.s));
        for (uint32_t m : run.ms) {
            StreamEmitter a(SeriesVariant(run.s), 0), b(SeriesVariant(run.s), 0);
            GenerateSeries(run.s, m, a);
            GenerateSeries(run.s, 2 * m, b);
            FlatRead fa = PrepareFlat(a.bytes), fb = PrepareFlat(b.bytes);
            // A new object for each size keeps samples apart and lets the names "m" and "2m" be
            // used again. Both sizes are interleaved, so drift affects the two sides of the
            // quotient alike.
            Rounds r;
            r.Add("m", [&] { g_sink = BuildFromFlat(fa); });
            r.Add("2m", [&] { g_sink = BuildFromFlat(fb); });
            r.Run(o.rounds);
            FinishFlat(fa);
            FinishFlat(fb);
            std::printf("  m=%-7u %5.2f (%.2f ms)", m, r.Ms("2m") / r.Ms("m"), r.Ms("m"));
        }
        std::printf("\n");
    }
    std::printf(
        "  (whole tags above 1023 never match an earlier child; the distinct-tag "
        "series cycles through 64,512 of them)\n");
}

// Each branch does the same work twice and has only the second pass collected. The entry count
// goes to standard output for the caller's division, with the result of the counted pass beside
// it.
int Instructions(const Options& o, Doc& eh) {
    uint64_t ok = 0;
    if (o.instructions == "flent") {
        ok = BuildFromFile(eh.path);  // warm the file cache and the heap alike
        // The macro flips collection rather than setting it. It relies on callgrind starting with
        // collection off: the first toggle then turns it on and the second off. Without the
        // valgrind header both expand to nothing and the read runs uncounted.
        CALLGRIND_TOGGLE_COLLECT;
        ok = BuildFromFile(eh.path);
        CALLGRIND_TOGGLE_COLLECT;
    } else if (o.instructions == "msgpack" && HaveMsgpack()) {
        ok = MsgpackParse(eh.msgpack);
        CALLGRIND_TOGGLE_COLLECT;
        ok = MsgpackParse(eh.msgpack);
        CALLGRIND_TOGGLE_COLLECT;
    } else {
        // Also reached for "msgpack" in a build without msgpack-cxx, not just for an unknown name.
        std::fprintf(stderr, "flent-bench: nothing to count for '%s'\n", o.instructions.c_str());
        return 2;
    }
    std::printf("entries %llu ok %llu\n", static_cast<unsigned long long>(eh.entries),
                static_cast<unsigned long long>(ok));
    return 0;
}

// Hands `status` back so that callers can print and leave in one statement. Requested help (0)
// goes to standard output, while a usage error goes to standard error and stays out of captured
// results.
int Usage(int status) {
    std::fprintf(status ? stderr : stdout,
                 "usage: flent-bench [--rounds N] [--scale X] [--dir DIR] [--no-series] "
                 "[--no-fresh]\n"
                 "       flent-bench --instructions flent|msgpack [--scale X] [--dir DIR]\n"
                 "Times reading the benchmark documents against one fread of the file and\n"
                 "against msgpack-cxx in the same run, and prints the ratios. Pin it to one\n"
                 "core (scripts/bench.sh does).\n");
    return status;
}

}  // namespace
}  // namespace flent::bench

int main(int argc, char** argv) {
    using namespace flent::bench;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures `i` by reference and moves it on, so the value consumed is not parsed as an
        // option in the next step. An option at the end of the line without its value exits with
        // status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) std::exit(Usage(2));
            return argv[++i];
        };
        if (a == "--rounds") {
            // atoi gives 0 for text that is not a number; raising it to 1 ensures each median has
            // at least one sample.
            o.rounds = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--scale") {
            o.scale = std::atof(value().c_str());
        } else if (a == "--dir") {
            o.dir = value();
        } else if (a == "--no-series") {
            o.series = false;
        } else if (a == "--only") {
            // A static member, so the filter covers every Rounds object, those of the later tables
            // included.
            Rounds::only = value();
        } else if (a == "--no-fresh") {
            o.fresh = false;
        } else if (a == "--instructions") {
            o.instructions = value();
        } else if (a == "--child") {
            // Takes two values in the order FreshNs passes them: first the measurement, then the
            // file.
            o.child = value();
            o.childPath = value();
        } else if (a == "--help" || a == "-h") {
            return Usage(0);
        } else {
            std::fprintf(stderr, "flent-bench: unknown argument '%s'\n", a.c_str());
            return Usage(2);
        }
    }
    // Has to come before the directory is set up. The child only reads a file its parent already
    // wrote, and should neither create a directory nor generate documents.
    if (!o.child.empty()) return Child(o);
    bool ownDir = false;
    if (o.dir.empty()) {
        // The process id in the name keeps runs going on at the same time out of each other's
        // files.
        o.dir =
            (std::filesystem::temp_directory_path() / ("flent-bench-" + std::to_string(getpid())))
                .string();
        ownDir = true;
    }
    std::error_code ec;
    // The error_code form does not throw. A directory that could not be made shows up when MakeDoc
    // fails to write its file and exits.
    std::filesystem::create_directories(o.dir, ec);
    int status = 0;
    if (!o.instructions.empty()) {
        // Only this document is counted, so the other two are not generated, which keeps a run
        // under callgrind short.
        Doc eh = MakeDoc(Shape::EntryHeavy, "entry-heavy", o);
        status = Instructions(o, eh);
    } else {
        Doc ah = MakeDoc(Shape::ArrayHeavy, "array-heavy", o);
        Doc eh = MakeDoc(Shape::EntryHeavy, "entry-heavy", o);
        Doc rs = MakeDoc(Shape::RecordShaped, "record-shaped", o);
        // All tables share the same three documents and their files on disk, so the directory has
        // to stay until the last table is done.
        Documents(o, ah, eh, rs);
        MainTable(o, ah, eh, rs);
        HostAndWriterTable(o, ah, eh, rs);
        if (o.fresh) FreshTable(o, ah, eh, rs);
        HeapTable(ah, eh, rs);
        if (o.series) SeriesTable(o);
    }
    // Removes only a directory chosen here. One given with --dir is kept, together with the
    // generated documents in it.
    if (ownDir) std::filesystem::remove_all(o.dir, ec);
    return status;
}
