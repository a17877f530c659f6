#!/usr/bin/env bash
# Builds and runs every test: the normal configuration, AddressSanitizer with
# UndefinedBehaviorSanitizer, ThreadSanitizer, and the Windows half under Wine.
# Installs missing Debian packages when run as root; otherwise names them.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
need_build_packages
need_windows_packages
install_packages

for preset in normal asan tsan; do
    echo "== $preset"
    cmake --workflow --preset "$preset"
done

echo "== windows"
scripts/test-windows.sh
