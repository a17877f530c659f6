// SPDX-License-Identifier: Apache-2.0
// flent-query-bench: the two costs the exports and distinct lists used to
// carry, each next to its baseline measured in the same run.
//
//   1. The tag-40 series: a distinct list of m distinct members read from a
//      flat buffer, t(2m)/t(m) for m up to 10^5 (2.0 is linear, 4.0
//      quadratic), with flat members and with members that differ only
//      inside a nested block, and for small m the plain rule on the same members (every
//      member compared with every earlier one, which is what the list did
//      before it had an index) against a tag-41 list of the same members
//      (no de-duplication at all).
//   2. Both exports (GetSizesTableLength + GetSizesTableDataLength) on the
//      two benchmark documents against one full build + teardown of the same
//      file; the exports used to make one full build each.
//
//   flent-query-bench [--rounds N] [--scale X] [--dir DIR] [--largest M]
//                     [--no-series]
//
// --largest caps the series' m (default 100,000), for builds whose distinct
// list is quadratic; --no-series leaves the tag-40 tables out.
//
// Every time is the median of interleaved rounds, except in the growth
// series: there each list is built round after round on its own and the
// fastest round counts, since a build of 2m members right after one of m
// meets the allocator in another state (memory it has to fault in), which is
// not what the series is about. Pin it to one core (scripts/bench.sh runs it
// after flent-bench).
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
#include "entries/block_reader.h"
#include "entries/entry.h"
#include "stream/backends.h"
#include "stream/flent_io.h"

namespace flent::bench {
namespace {

using Clock = std::chrono::steady_clock;
volatile uint64_t g_sink = 0;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Interleaved rounds of several measurements; medians in milliseconds.
class Rounds {
  public:
    void Add(std::function<void()> f) {
        fns_.push_back(std::move(f));
        times_.emplace_back();
    }
    void Run(int rounds) {
        for (auto& f : fns_)
            f();
        for (int r = 0; r < rounds; ++r) {
            for (size_t i = 0; i < fns_.size(); ++i) {
                const auto t0 = Clock::now();
                fns_[i]();
                times_[i].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        }
    }
    double Ms(size_t i) const { return Median(times_[i]); }
    double Min(size_t i) const { return *std::min_element(times_[i].begin(), times_[i].end()); }

  private:
    std::vector<std::function<void()>> fns_;
    std::vector<std::vector<double>> times_;
};

std::vector<uint8_t> SeriesBytes(Series s, uint32_t m) {
    StreamEmitter e(SeriesVariant(s), 0);
    GenerateSeries(s, m, e);
    return e.bytes;
}

// The plain rule over the members of the list in a kept tree.
uint64_t PlainRule(const void* tree) {
    const auto* root = static_cast<const FLENT_BLK*>(tree);
    const auto* list = static_cast<const FLENT_BLK_LST*>(root->first);
    uint64_t repeats = 0;
    for (const FLENT* m = list->first; m != nullptr; m = m->next) {
        for (const FLENT* k = list->first; k != m; k = k->next) {
            if (static_cast<const FLENT_BLK*>(k)->Equals(*static_cast<const FLENT_BLK*>(m))) {
                ++repeats;
                break;
            }
        }
    }
    return repeats;
}

void GrowthTable(Series distinct, Series kept, int rounds, uint32_t largest) {
    std::printf("%s from a flat buffer, fastest of %d rounds\n", SeriesName(distinct), rounds);
    std::printf(
        "(next to it the same members as a tag-41 list, which keeps them all, and\n"
        "what de-duplication costs on top of reading: tag 40 / tag 41 at 2m)\n");
    std::printf("| %8s | %11s | %11s | %10s | %17s | %13s |\n", "m", "t(m)", "t(2m)", "t(2m)/t(m)",
                "tag 41 t(2m)/t(m)", "40 / 41 at 2m");
    for (uint32_t m : {1000u, 2000u, 5000u, 10000u, 20000u, 50000u, 100000u}) {
        if (m > largest) break;
        FlatRead a = PrepareFlat(SeriesBytes(distinct, m));
        FlatRead b = PrepareFlat(SeriesBytes(distinct, 2 * m));
        FlatRead c = PrepareFlat(SeriesBytes(kept, m));
        FlatRead d = PrepareFlat(SeriesBytes(kept, 2 * m));
        double ms[4];
        FlatRead* reads[4] = {&a, &b, &c, &d};
        for (int k = 0; k < 4; ++k) {
            Rounds r;
            r.Add([&] { g_sink = BuildFromFlat(*reads[k]); });
            r.Run(rounds);
            ms[k] = r.Min(0);
        }
        std::printf("| %8u | %8.3f ms | %8.3f ms | %10.2f | %17.2f | %13.2f |\n", m, ms[0], ms[1],
                    ms[1] / ms[0], ms[3] / ms[2], ms[1] / ms[3]);
        for (FlatRead* f : {&a, &b, &c, &d})
            FinishFlat(*f);
    }
}

void Tag40Series(int rounds, uint32_t largest) {
    GrowthTable(Series::List40, Series::List41, rounds, largest);
    std::printf("\n");
    GrowthTable(Series::List40Nested, Series::List41Nested, rounds, largest);
    std::printf(
        "\nthe same members: tag 40 (read with de-duplication), tag 41 (read, no\n"
        "de-duplication), and the plain rule alone on the read members\n");
    std::printf("| %8s | %11s | %11s | %12s | %14s |\n", "m", "tag 40", "tag 41", "plain rule",
                "plain / tag 40");
    for (uint32_t m : {1000u, 2000u, 4000u, 8000u}) {
        FlatRead l40 = PrepareFlat(SeriesBytes(Series::List40, m));
        FlatRead l41 = PrepareFlat(SeriesBytes(Series::List41, m));
        void* kept = KeepTreeFromFlat(l41);
        Rounds r;
        r.Add([&] { g_sink = BuildFromFlat(l40); });
        r.Add([&] { g_sink = BuildFromFlat(l41); });
        r.Add([&] { g_sink = PlainRule(kept); });
        r.Run(rounds);
        std::printf("| %8u | %8.3f ms | %8.3f ms | %9.3f ms | %14.1f |\n", m, r.Ms(0), r.Ms(1),
                    r.Ms(2), r.Ms(2) / r.Ms(0));
        ReleaseTree(kept);
        FinishFlat(l40);
        FinishFlat(l41);
    }
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

void ExportsTable(int rounds, double scale, const std::string& dir) {
    std::printf(
        "\nboth exports against one full build + teardown from the file, scale %.3g, "
        "%d rounds, medians\n",
        scale, rounds);
    std::printf("| %-12s | %9s | %12s | %12s | %12s | %10s |\n", "document", "MiB", "full build",
                "both exports", "table export", "full/both");
    for (const auto& [shape, name] :
         {std::pair{Shape::ArrayHeavy, "array-heavy"}, std::pair{Shape::EntryHeavy, "entry-heavy"},
          std::pair{Shape::RecordShaped, "record-shaped"}}) {
        StreamEmitter e(0, 0x5A5A5A5A);
        Generate(shape, scale, e);
        const std::string path = dir + "/query-bench-" + name + ".flent";
        if (!WriteFile(path, e.bytes)) {
            std::fprintf(stderr, "flent-query-bench: cannot write %s\n", path.c_str());
            std::exit(1);
        }
        Rounds r;
        r.Add([&] { g_sink = BuildFromFile(path); });
        r.Add([&] { g_sink = static_cast<uint64_t>(ExportLength(path) + ExportDataLength(path)); });
        r.Add([&] { g_sink = static_cast<uint64_t>(ExportLength(path)); });
        r.Run(rounds);
        std::printf("| %-12s | %9.2f | %9.3f ms | %9.3f ms | %9.3f ms | %9.1f x |\n", name,
                    e.bytes.size() / 1048576.0, r.Ms(0), r.Ms(1), r.Ms(2), r.Ms(0) / r.Ms(1));
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace flent::bench

int main(int argc, char** argv) {
    int rounds = 7;
    double scale = 0.25;
    std::string dir = std::filesystem::temp_directory_path().string();
    uint32_t largest = 100000;
    bool series = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (a == "--scale" && i + 1 < argc) {
            scale = std::atof(argv[++i]);
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--largest" && i + 1 < argc) {
            largest = static_cast<uint32_t>(std::atol(argv[++i]));
        } else if (a == "--no-series") {
            series = false;
        } else {
            std::fprintf(
                a == "--help" ? stdout : stderr,
                "usage: flent-query-bench [--rounds N] [--scale X] [--dir DIR] [--largest M]\n"
                "                         [--no-series]\n"
                "Times a tag-40 list of distinct members as it grows and both\n"
                "sizes-table exports against one full build, each next to its\n"
                "baseline in the same run.\n");
            return a == "--help" ? 0 : 2;
        }
    }
    if (rounds < 1) rounds = 1;
    if (series) flent::bench::Tag40Series(rounds, largest);
    flent::bench::ExportsTable(rounds, scale, dir);
    return 0;
}
