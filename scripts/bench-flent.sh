#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures the flent command on a generated entry-stream file of about 40 MB
# (or SIZE_MB): wall time and peak memory of info, check, convert, json,
# build and dump (whole and to depth 2), each against the same numbers for reading the file once with cat in
# the same run, and peak memory as a multiple of the file size. Then `build`
# and `json` in MB of JSON per second beside the JSON library's own parse of
# the same document (flent-json-parse), and, where `check` takes -j, check
# over 10,000 small files with 1, 2 and 4 workers.
# Needs python3 (to write the JSON the file is built from) and GNU time.
#   scripts/bench-flent.sh [SIZE_MB]
set -euo pipefail
cd "$(dirname "$0")/.."

size_mb=${1:-40}
cmake --preset release >/dev/null
cmake --build --preset release --target flent flent-json-parse >/dev/null
flent=$PWD/build/release/flent
parse=$PWD/build/release/flent-json-parse
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Blocks of mixed content, about 8.9 kB each in variant 0, as members of 100
# lists: a name, a number, user bytes, a text, and int16, int32, float and
# double arrays.
python3 - "$size_mb" >"$work/seed.json" <<'PY'
import json, random, sys
random.seed(7)
blocks = int(sys.argv[1]) * 1024 * 1024 // 8900
lists = [{"tag": 1 + t, "kind": "list", "members": []} for t in range(100)]
for i in range(blocks):
    lists[i % 100]["members"].append({
        "name": "block %d" % i, "number": 1 + i % 1023, "user_bytes": {"3": 1 + i % 255},
        "children": [
            {"tag": 1, "kind": "string", "length": 200, "text": ("row %08d " % i) * 15 + "x" * 5},
            {"tag": 2, "kind": "int16", "count": 500,
             "elements": [random.randint(-32768, 32767) for _ in range(500)]},
            {"tag": 3, "kind": "int32", "count": 500,
             "elements": [random.randint(-2**31, 2**31 - 1) for _ in range(500)]},
            {"tag": 4, "kind": "float", "count": 1000,
             "elements": [round(random.uniform(-1e4, 1e4), 3) for _ in range(1000)]},
            {"tag": 5, "kind": "double", "count": 200,
             "elements": [random.uniform(-1e9, 1e9) for _ in range(200)]}]})
json.dump({"variant": 0, "header_words": [0, 0, 0x5A5A5A5A, 0, 0, 0],
           "root": {"tag": 1, "kind": "block", "children": lists}}, sys.stdout)
PY
"$flent" build "$work/seed.json" -o "$work/big.flent"
"$flent" json "$work/big.flent" -o "$work/big.json"
bytes=$(stat -c %s "$work/big.flent")
echo "file: $bytes bytes ($(stat -c %s "$work/big.json") bytes as JSON)"

# Prints: name, seconds, peak kB, time and memory against the baseline, and
# peak memory as a multiple of the stream file's size.
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    read -r secs kb <"$work/time"
    awk -v n="$name" -v s="$secs" -v k="$kb" -v bs="$base_s" -v bk="$base_kb" -v b="$bytes" \
        'BEGIN { printf "%-8s %6.2f s %8d kB   time %6.1fx cat   memory %6.1fx cat, %5.2fx file\n",
                 n, s, k, (bs > 0 ? s / bs : 0), k / bk, k * 1024 / b }'
}

# The baseline: the file read once, by cat.
/usr/bin/time -f "%e %M" -o "$work/time" cat "$work/big.flent" >/dev/null
read -r base_s base_kb <"$work/time"
base_s=$(awk -v s="$base_s" 'BEGIN { print (s < 0.01 ? 0.01 : s) }')
echo "cat      $base_s s $base_kb kB (baseline; times below 0.01 s count as 0.01 s)"
measure info "$flent" info "$work/big.flent"
measure check "$flent" check "$work/big.flent"
measure convert "$flent" convert "$work/big.flent" -o "$work/v2.flent" --variant 2
measure json "$flent" json "$work/big.flent" -o "$work/out.json"
measure build "$flent" build "$work/big.json" -o "$work/rebuilt.flent"
measure "dump -d2" "$flent" dump --depth 2 "$work/big.flent"
measure dump "$flent" dump "$work/big.flent"
cmp "$work/big.flent" "$work/rebuilt.flent" && echo "build of json gives the file again"

# Throughput in MB (10^6 bytes) of JSON per second: the document build reads
# and json writes, and the libraries' parse of that document alone.
json_bytes=$(stat -c %s "$work/big.json")
rate() {
    local name=$1 secs=$2
    awk -v n="$name" -v s="$secs" -v b="$json_bytes" \
        'BEGIN { printf "%-26s %6.2f s %8.1f MB/s\n", n, s, b / 1e6 / (s > 0 ? s : 0.001) }'
}
echo "JSON document: $json_bytes bytes"
# Wall seconds of a command, whatever its status (check gives 1 for the
# damaged sample).
wall() {
    /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/time"
}
rate "flent build" "$(wall "$flent" build "$work/big.json" -o "$work/rebuilt.flent")"
rate "flent json" "$(wall "$flent" json "$work/big.flent" -o "$work/out.json")"
for mode in events tree simdjson-dom simdjson-ondemand; do
    if secs=$("$parse" "$mode" "$work/big.json" 2>/dev/null); then
        rate "parse only: $mode" "$secs"
    fi
done

# check over 10,000 files (the five samples over and over), where -j exists.
if "$flent" check --help | grep -qE -- '(^|[ ,])-j[ ,]'; then
    mkdir "$work/many"
    python3 - "$work/many" examples/*.flent <<'PY'
import sys
out, samples = sys.argv[1], [open(p, "rb").read() for p in sys.argv[2:]]
for i in range(10000):
    open("%s/f%05d.flent" % (out, i), "wb").write(samples[i % len(samples)])
PY
    for j in 1 2 4; do
        echo "check -j $j over 10000 files: $(wall "$flent" check -j "$j" "$work"/many/*.flent) s"
    done
else
    echo "check -j: not measured (this flent's check takes no -j)"
fi
