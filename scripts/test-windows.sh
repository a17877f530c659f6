#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows half of the tests: cross-builds everything for 64-bit Windows
# with MinGW-w64 into build/windows, then lets ctest run the engine's suites
# and the export-level tests under Wine and check the DLL's export table.
# Exits non-zero when anything fails or cannot run; no Windows test is ever
# skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
need_windows_packages
if [ ${#need[@]} -gt 0 ]; then
    echo "test-windows: missing packages: ${need[*]}" >&2
    exit 2
fi

build=build/windows
# Wine state lives in the build tree, not in ~/.wine; no debug chatter, and no
# offer to install Mono or Gecko into the prefix.
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Debug -DFLENT_WERROR=ON
cmake --build "$build" -j "$(nproc)"

# The first start of Wine creates the prefix, which takes a few seconds; do it
# here rather than inside the first test.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wine wineboot --init
    wineserver -w
fi

# Every suite carries its own time limit (cmake/tests.cmake); anything else
# gets this one, so a hang fails instead of running until CI gives up.
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 120
