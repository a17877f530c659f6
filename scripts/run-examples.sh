#!/usr/bin/env bash
# Builds the release configuration and runs flent-sizes on every sample file
# in examples/, printing what the sizes-table library reports for each.
# Installs missing Debian packages when run as root; otherwise names them.
# Extra arguments go to flent-sizes before the files (e.g. --json).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
# The release preset builds the test suites too.
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
    else
        echo "missing packages: ${need[*]} (install them with apt-get as root)" >&2
        exit 2
    fi
fi

cmake --preset release >/dev/null
# The tool target brings the library it loads along.
cmake --build --preset release --target flent-sizes >/dev/null
exec build/release/flent-sizes "$@" examples/*.flent
