# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts: runs long commands quietly. `run_quietly LABEL LOG
# COMMAND...` runs COMMAND with its whole output in LOG and shows only what
# matters: compiler and CMake messages, failing tests with their output,
# ctest's summary. make's progress lines, CMake's status lines and the lines
# of passing tests are left out; a heartbeat line such as
#   normal: 45% built, 1 min 10 s
#   normal: 312/1480 tests, 2 min 5 s
# stands for them every QUIET_EVERY seconds (default 15). With QUIET_ALL=1
# every line is left out and only the heartbeat shows.

# "75 s" as "1 min 15 s".
format_seconds() {
    if [ "$1" -ge 60 ]; then echo "$(($1 / 60)) min $(($1 % 60)) s"; else echo "$1 s"; fi
}

# Reads the output of a build or test run on standard input and prints what
# matters of it (see above). A blank line after a left-out one is left out.
quiet_filter() {
    local label=$1 every=${QUIET_EVERY:-15} all=${QUIET_ALL:-0}
    local start=$SECONDS last=$SECONDS state="" line chunk partial="" status
    local lines=0 drop=0 dropped=0 preset=0 more=1
    local re_make='^\[ *([0-9]+)%\] ' re_ninja='^\[([0-9]+/[0-9]+)\] '
    local re_start='^ *Start +[0-9]+: '
    local re_passed='^ *([0-9]+/[0-9]+) Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
    local re_preset='^  [A-Za-z_][A-Za-z0-9_]*='
    while [ "$more" = 1 ]; do
        # A read that times out keeps what it got of a line; the heartbeat
        # then comes even while a long compile or test prints nothing.
        status=0
        IFS= read -r -t 1 chunk || status=$?
        if [ "$status" -gt 128 ]; then
            partial+=$chunk
            line=""
        else
            line=$partial$chunk
            partial=""
            [ "$status" = 0 ] || more=0
            if [ "$status" = 0 ] || [ -n "$line" ]; then
                lines=$((lines + 1))
                drop=1
                if [ "$all" = 1 ]; then
                    state="$lines lines of output"
                elif [[ $line =~ $re_make ]]; then
                    state="${BASH_REMATCH[1]}% built"
                elif [[ $line =~ $re_ninja ]]; then
                    state="${BASH_REMATCH[1]} built"
                elif [[ $line =~ $re_passed ]]; then
                    state="${BASH_REMATCH[1]} tests"
                elif [[ $line == "Preset "*" variables:" ]]; then
                    preset=1 # the preset's variables follow, one per line
                elif [ -z "$line" ]; then
                    [ "$dropped" = 1 ] || drop=0
                elif [ "$preset" = 1 ] && [[ $line =~ $re_preset ]]; then
                    :
                elif ! [[ $line =~ $re_start || $line == "-- "* ||
                    $line == "Scanning dependencies of target "* ||
                    $line == "Consolidate compiler generated dependencies of target "* ]]; then
                    drop=0
                fi
                if [ -n "$line" ] &&
                    ! [[ $line =~ $re_preset || $line == "Preset "*" variables:" ]]; then
                    preset=0
                fi
                [ "$drop" = 1 ] || printf '%s\n' "$line"
                dropped=$drop
            fi
        fi
        if [ "$more" = 1 ] && [ $((SECONDS - last)) -ge "$every" ]; then
            echo "  $label: ${state:-working}, $(format_seconds $((SECONDS - start)))"
            last=$SECONDS
        fi
    done
}

# Runs COMMAND with standard output and error into LOG and through
# quiet_filter; returns COMMAND's status.
run_quietly() {
    local label=$1 log=$2
    shift 2
    mkdir -p "$(dirname "$log")"
    local errexit=0 statuses
    case $- in *e*) errexit=1 ;; esac
    set +e
    "$@" 2>&1 | tee "$log" | quiet_filter "$label"
    statuses=("${PIPESTATUS[@]}")
    [ "$errexit" = 0 ] || set -e
    return "${statuses[0]}"
}
