#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and runs every test: the normal configuration (which also installs
# the Python package into a venv under build/normal and runs its pytest
# suite, the test python.pytest), AddressSanitizer with
# UndefinedBehaviorSanitizer, ThreadSanitizer, and
# the Windows half under Wine. This is what CI runs.
# Installs missing Debian packages when run as root; otherwise names them.
#
#   scripts/test-all.sh                 everything
#   scripts/test-all.sh --skip-windows  without the Windows half (and without
#                                       installing MinGW and Wine); says so
#                                       loudly before the summary; CI never uses it
#
# Each step's whole output goes to build/test-all/<step>.log; what shows is
# compiler and CMake messages, failing tests with their output and a progress
# line now and then. The run ends with one line per step and, last, the
# totals: "total: N passed, N failed, N skipped". A failing step ends the run
# (the later ones are named as not run), and the status is then 1.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=1
for arg in "$@"; do
    case "$arg" in
        --skip-windows) windows=0 ;;
        -h|--help) sed -n '3,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "test-all: unknown option '$arg'" >&2; exit 2 ;;
    esac
done

. scripts/packages.sh
. scripts/quiet.sh
need_build_packages
[ "$windows" = 0 ] || need_windows_packages
install_packages

logs=build/test-all
run_start=$SECONDS
summary=()   # one line per step
passed=0 failed=0 skipped=0
failed_step=""

# Sets n_passed, n_failed and n_skipped from the test summaries in a log, and
# found=1 if there is one: ctest's "N% tests passed, F tests failed out of T"
# (where skipped tests count as passed; they are listed as "(Skipped)", and
# disabled ones, not in T, as "(Disabled)"), or else pytest's closing
# "P passed, F failed, S skipped in 1.2s".
count_tests() {
    local log=$1 failures total count word line
    n_passed=0 n_failed=0 n_skipped=0 found=0
    while read -r failures total; do
        found=1
        n_failed=$((n_failed + failures))
        n_passed=$((n_passed + total - failures))
    done < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\1 \2/p' "$log")
    if [ "$found" = 1 ]; then
        count=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)
        n_passed=$((n_passed - count))
        n_skipped=$((count + $(grep -cE '^[[:space:]]+[0-9]+ - .* \(Disabled\)$' "$log" || true)))
        return 0
    fi
    line=$(grep -E '^=* ?[0-9]+ [a-z]+(, [0-9]+ [a-z]+)* in [0-9.]+s' "$log" | tail -n1 || true)
    [ -n "$line" ] || return 0
    found=1
    while read -r count word; do
        case $word in
            passed) n_passed=$((n_passed + count)) ;;
            failed | error | errors) n_failed=$((n_failed + count)) ;;
            skipped) n_skipped=$((n_skipped + count)) ;;
        esac
    done < <(grep -oE '[0-9]+ [a-z]+' <<<"${line%% in *}")
}

# run_step NAME COMMAND...: runs COMMAND quietly, its whole output in
# build/test-all/NAME.log, and adds its tests to the summary. A step that
# fails without a failed test (a build error, a check of its own) counts as
# one failure. After a failing step the later ones are only named.
run_step() {
    local name=$1
    shift
    if [ -n "$failed_step" ]; then
        summary+=("$name: not run ($failed_step failed)")
        return 0
    fi
    echo "== $name"
    local start=$SECONDS status=0 log="$logs/$name.log" line
    run_quietly "$name" "$log" "$@" || status=$?
    count_tests "$log"
    line="$name: passed $n_passed, failed $n_failed, skipped $n_skipped"
    if [ "$status" != 0 ] && [ "$n_failed" = 0 ]; then
        n_failed=1
        if [ "$found" = 0 ]; then
            line="$name: failed before any test ran (status $status; counted as one failure)"
        else
            line+=", then the step failed (status $status; counted as one failure)"
        fi
    fi
    line+=" ($(format_seconds $((SECONDS - start))))"
    [ "$status" = 0 ] || line+=", see $log"
    summary+=("$line")
    passed=$((passed + n_passed))
    failed=$((failed + n_failed))
    skipped=$((skipped + n_skipped))
    [ "$status" = 0 ] || failed_step=$name
}

for preset in normal asan tsan; do
    run_step "$preset" cmake --workflow --preset "$preset"
done

if [ "$windows" = 1 ]; then
    run_step windows scripts/test-windows.sh
else
    summary+=("windows: skipped (--skip-windows): nothing built with MinGW-w64, nothing run under Wine")
    cat >&2 <<'WARN'

############################################################################
##  WARNING: the Windows half did NOT run (--skip-windows).                ##
##  Nothing was built with MinGW-w64 and nothing ran under Wine: the DLLs, ##
##  their export tables and the Windows suites are untested. Run           ##
##  scripts/test-all.sh without --skip-windows before calling this green.  ##
############################################################################
WARN
fi

echo
echo "== summary ($(format_seconds $((SECONDS - run_start))); every step's output is in $logs/)"
printf '%s\n' "${summary[@]}"
echo "total: $passed passed, $failed failed, $skipped skipped"
if [ -n "$failed_step" ] || [ "$failed" != 0 ]; then
    exit 1
fi
