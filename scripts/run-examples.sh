#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the release configuration, runs flent-sizes on every sample file in
# examples/, printing what the sizes-table library reports for each, and then
# shows the flent command on the samples: info and dump of one, check of all,
# a convert and a json.
# Installs missing Debian packages when run as root; otherwise names them.
# Extra arguments go to flent-sizes before the files (e.g. --json).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
need_release_packages
install_packages

cmake --preset release >/dev/null
# The flent-sizes target brings the library it loads along.
cmake --build --preset release --target flent-sizes flent >/dev/null
bin=build/release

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
