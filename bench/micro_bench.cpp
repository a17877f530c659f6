// SPDX-License-Identifier: Apache-2.0
// flent-micro-bench: Google Benchmark cases over an eighth-size copy of the
// benchmark documents, for quick looks with a profiler. The ratios the
// project states come from flent-bench, which times its baselines in the same
// run.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/doc_gen.h"
#include "bench/flent_ops.h"

namespace flent::bench {
namespace {

constexpr double MICRO_SCALE = 0.125;

// Generates a shape's bytes on the first call and returns the same vector afterwards, so the later
// calls for its size cost no second generation. Slot 0 is for ArrayHeavy and slot 1 for whichever
// other shape is asked for first, so a third shape would need a slot of its own.
const std::vector<uint8_t>& Bytes(Shape shape) {
    static std::vector<uint8_t> docs[2];
    auto& d = docs[shape == Shape::ArrayHeavy ? 0 : 1];
    if (d.empty()) {
        StreamEmitter s(0, 0x5A3C96E1);
        Generate(shape, MICRO_SCALE, s);
        d = std::move(s.bytes);
    }
    return d;
}

// Runs the whole generator again on each call and keeps only the count, which is why the cases
// call it after their timed loop.
uint64_t Entries(Shape shape) {
    CountingEmitter c;
    Generate(shape, MICRO_SCALE, c);
    return c.entries;
}

void BuildFlat(benchmark::State& state, Shape shape) {
    // Prepared once outside the loop, so only the build is timed; the loop must end before
    // FinishFlat takes `flat` back.
    FlatRead flat = PrepareFlat(Bytes(shape));
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildFromFlat(flat));
    FinishFlat(flat);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes(shape).size()));
    // kIsRate divides the total by the elapsed time: 10 iterations over 1,000 entries in 2 seconds
    // show as 5,000 per second.
    state.counters["entries/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * Entries(shape)), benchmark::Counter::kIsRate);
}

void Msgpack(benchmark::State& state, Shape shape) {
    const std::vector<uint8_t> bytes = MsgpackOf(shape, MICRO_SCALE);
    // MsgpackOf returns an empty vector when the library is not built in; the case then reports
    // itself as skipped and never enters the loop.
    if (bytes.empty()) {
        state.SkipWithError("built without msgpack-cxx");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MsgpackParse(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["entries/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * Entries(shape)), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BuildFlat, entry_heavy, Shape::EntryHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildFlat, array_heavy, Shape::ArrayHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Msgpack, entry_heavy, Shape::EntryHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Msgpack, array_heavy, Shape::ArrayHeavy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace flent::bench

BENCHMARK_MAIN();
