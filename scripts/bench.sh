#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the benchmarks (preset "bench") and prints their table: every time is
# the median of interleaved rounds within one run, next to the baseline
# measured in the same run (one fread of the file, msgpack-cxx parsing the
# same tree). The run is pinned to one core (FLENT_BENCH_CORE, default 2).
# With valgrind installed it then counts instructions per entry of an
# entry-heavy read (an eighth-size document) with callgrind, for flent and
# for msgpack-cxx. Arguments go to flent-bench (--rounds N, --scale X,
# --no-series, --no-fresh).
set -euo pipefail
cd "$(dirname "$0")/.."

core=${FLENT_BENCH_CORE:-2}
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

pin=()
if command -v taskset >/dev/null; then
    pin=(taskset -c "$core")
    echo "pinned to core $core"
else
    echo "taskset not found: the run is not pinned"
fi
bench=build/bench/flent-bench
"${pin[@]}" "$bench" "$@"
echo
"${pin[@]}" build/bench/flent-query-bench

if ! command -v valgrind >/dev/null; then
    echo "valgrind not found: no instruction counts"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo
echo "instructions per entry, entry-heavy at scale 0.125 (callgrind, build + teardown only)"
for peer in flent msgpack; do
    if ! "${pin[@]}" valgrind --tool=callgrind --collect-atstart=no \
        --callgrind-out-file="$work/$peer.out" "$bench" --instructions "$peer" --scale 0.125 \
        --dir "$work" >"$work/$peer.txt" 2>"$work/$peer.err"; then
        echo "  $peer: not counted (see: valgrind --tool=callgrind $bench --instructions $peer)"
        continue
    fi
    ir=$(awk '/^(summary|totals):/ {print $2; exit}' "$work/$peer.out")
    entries=$(awk '/^entries/ {print $2}' "$work/$peer.txt")
    awk -v ir="$ir" -v n="$entries" -v p="$peer" \
        'BEGIN {printf "  %-8s %12d instructions for %d entries = %7.1f per entry\n", p, ir, n, ir / n}'
done
