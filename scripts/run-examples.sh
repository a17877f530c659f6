#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the release configuration (everything it installs), runs flent-sizes
# on every sample file in examples/, printing what the sizes-table library
# reports for each, and then shows the flent command on the samples: info and
# dump of one, check of all, a convert and a json.
# Installs missing Debian packages when run as root; otherwise names them.
# Extra arguments go to flent-sizes before the files (e.g. --json).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
. scripts/quiet.sh
need_release_packages
install_packages

# Everything `cmake --install build/release` installs: the libraries, flent,
# flent-sizes and make-examples. The output goes to build/release/build.log;
# a line every few seconds says how far the build is.
bin=build/release
echo "building the release preset into $bin (libraries, flent, flent-sizes, make-examples) ..."
start=$SECONDS
status=0
QUIET_EVERY=5 run_quietly release "$bin/configure.log" cmake --preset release || status=$?
if [ "$status" = 0 ]; then
    QUIET_EVERY=5 run_quietly release "$bin/build.log" cmake --build --preset release || status=$?
fi
if [ "$status" != 0 ]; then
    echo "run-examples: the build failed after $(format_seconds $((SECONDS - start))) (output in $bin/configure.log and $bin/build.log)" >&2
    exit "$status"
fi
echo "built in $(format_seconds $((SECONDS - start))); the tools and libraries are in $bin/"
echo

"$bin/flent-sizes" "$@" examples/*.flent

# Prints the command, runs it and names a status other than 0.
show() {
    echo
    echo "\$ flent $*"
    local status=0
    "$bin/flent" "$@" || status=$?
    if [ "$status" -ne 0 ]; then echo "(exit status $status)"; fi
}

show info examples/kind7.flent
show dump examples/kind7.flent
show check examples/*.flent
show convert examples/kind1.flent -o "$bin/kind1-v2.flent" --variant 2
show json "$bin/kind1-v2.flent"
