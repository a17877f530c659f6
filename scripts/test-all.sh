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
#                                       loudly at the end, and CI never uses it
set -euo pipefail
cd "$(dirname "$0")/.."

windows=1
for arg in "$@"; do
    case "$arg" in
        --skip-windows) windows=0 ;;
        -h|--help) sed -n '3,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "test-all: unknown option '$arg'" >&2; exit 2 ;;
    esac
done

. scripts/packages.sh
need_build_packages
[ "$windows" = 0 ] || need_windows_packages
install_packages

for preset in normal asan tsan; do
    echo "== $preset"
    cmake --workflow --preset "$preset"
done

if [ "$windows" = 1 ]; then
    echo "== windows"
    scripts/test-windows.sh
else
    cat >&2 <<'WARN'

############################################################################
##  WARNING: the Windows half did NOT run (--skip-windows).                ##
##  Nothing was built with MinGW-w64 and nothing ran under Wine: the DLLs, ##
##  their export tables and the Windows suites are untested. Run           ##
##  scripts/test-all.sh without --skip-windows before calling this green.  ##
############################################################################
WARN
fi
