#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the release configuration and runs flent-sizes on every sample file
# in examples/, printing what the sizes-table library reports for each.
# Installs missing Debian packages when run as root; otherwise names them.
# Extra arguments go to flent-sizes before the files (e.g. --json).
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
need_release_packages
install_packages

cmake --preset release >/dev/null
# The tool target brings the library it loads along.
cmake --build --preset release --target flent-sizes >/dev/null
exec build/release/flent-sizes "$@" examples/*.flent
