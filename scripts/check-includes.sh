#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that #include "..." lines only go down the line of folders
#   base -> platform -> stream -> entries -> interface (with capi, include/flent)
# with tools, tests, fuzz and bench on top: a file may include its own folder
# and the folders before it, never one after it. Prints every include that
# goes up (or, from the engine's folders, into a folder outside the line),
# and exits 1 if there is one.
#
# Usage: scripts/check-includes.sh [ROOT]   (ROOT defaults to the repository)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
export LC_ALL=C

rank() {
    case $1 in
        base) echo 0 ;;
        platform) echo 1 ;;
        stream) echo 2 ;;
        entries) echo 3 ;;
        interface | capi | include | flent) echo 4 ;;
        tools | tests | fuzz | bench) echo 5 ;;
        *) echo -1 ;;
    esac
}

folders=()
for f in base platform stream entries interface capi include tools tests fuzz bench; do
    [ -d "$f" ] && folders+=("$f")
done

files=0
bad=0
while IFS= read -r file; do
    files=$((files + 1))
    own=${file%%/*}
    own_rank=$(rank "$own")
    while IFS=: read -r line target; do
        [ -n "$line" ] || continue
        # A header names another one relative to its own place.
        target=${target#../}
        case $target in
            */*) folder=${target%%/*} ;;
            *) folder=$own ;;  # a file of the same folder
        esac
        target_rank=$(rank "$folder")
        if [ "$own_rank" -eq 5 ]; then
            continue  # the top may include anything
        elif [ "$target_rank" -lt 0 ]; then
            echo "$file:$line: includes $target, from no folder of the line"
            bad=$((bad + 1))
        elif [ "$target_rank" -gt "$own_rank" ]; then
            echo "$file:$line: includes $target: $folder is above $own"
            bad=$((bad + 1))
        fi
    done < <(awk '/^[ \t]*#[ \t]*include[ \t]*"/ {
                     match($0, /"[^"]*"/)
                     print FNR ":" substr($0, RSTART + 1, RLENGTH - 2)
                 }' "$file")
done < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)

if [ "$bad" -ne 0 ]; then
    echo "$bad include(s) break the line of folders"
    exit 1
fi
echo "$files files: every include goes down the line of folders"
