#!/usr/bin/env bash
# Builds and runs every test: the normal and the sanitizer configuration, and
# (once the Windows build is set up) the Windows half under Wine.
# Installs missing Debian packages when run as root; otherwise names them.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
if [ -f scripts/windows-packages.txt ]; then
    while read -r pkg cmd; do
        [ -n "$pkg" ] || continue
        command -v "$cmd" >/dev/null || need+=("$pkg")
    done < scripts/windows-packages.txt
fi
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
    else
        echo "missing packages: ${need[*]} (install them with apt-get as root)" >&2
        exit 2
    fi
fi

for preset in normal asan; do
    echo "== $preset"
    cmake --workflow --preset "$preset"
done

if [ -x scripts/test-windows.sh ]; then
    echo "== windows"
    scripts/test-windows.sh
fi
