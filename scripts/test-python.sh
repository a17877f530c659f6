#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Python package (python/) into a virtual environment of
# Debian's Python 3, with its own packages visible (numpy, dask, pytest, ...),
# and runs its tests. Nothing is downloaded: pip takes no index and builds
# with the setuptools and pybind11 that are installed.
#
#   scripts/test-python.sh [BUILD_DIR]   (default build/python; the venv is
#                                         BUILD_DIR/venv)
# Extra arguments after `--` go to pytest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/python}
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
mkdir -p "$build"
build=$(cd "$build" && pwd)
venv=$build/venv

[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
# The package's compiled parts go to the build folder, not the source tree.
FLENT_PY_BUILD_DIR=$build/setuptools \
    "$venv/bin/python" -m pip install --quiet --no-index --no-build-isolation \
    --force-reinstall --no-deps "$root/python"

# From the build folder, so that `import flent` finds the installed package
# and not the sources.
cd "$build"
status=0
"$venv/bin/python" -m pytest -p no:cacheprovider -q "$root/python/tests" "$@" || status=$?
if [ "$status" = 5 ]; then
    echo "test-python: pytest collected no tests" >&2
    exit 1
fi
exit "$status"
