# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts: the Debian packages a build needs, with the lowest
# versions that work. `need_build_packages` and `need_windows_packages`
# collect what is missing or too old as apt-get satisfy dependency strings
# ("cmake (>= 3.25)"); `install_packages` installs them when run as root and
# otherwise names them and exits 2. Nothing relies on recommended packages:
# installs use --no-install-recommends, so make, which cmake only recommends,
# is asked for itself.
need=()

# True when `have` is at least `want` (version numbers compared part by part).
version_at_least() {
    [ "$(printf '%s\n%s\n' "$want" "$have" | sort -V | head -n1)" = "$want" ]
}

# Adds "pkg (>= version)" unless `cmd --version` reports at least `version`.
need_command() {
    local cmd=$1 pkg=$2 want=$3 have
    if command -v "$cmd" >/dev/null; then
        [ -n "$want" ] || return 0
        have=$("$cmd" --version 2>/dev/null | head -n1 | grep -oE '[0-9]+(\.[0-9]+)+' | head -n1)
        [ -n "$have" ] && version_at_least && return 0
    fi
    need+=("$pkg${want:+ (>= $want)}")
}

# Adds `pkg` unless `file` exists.
need_file() {
    [ -e "$2" ] || need+=("$1")
}

# Adds `pkg` unless Debian's Python 3 can import `module`.
need_python_module() {
    /usr/bin/python3 -c "import $2" 2>/dev/null || need+=("$1")
}

# Adds python3-dev unless Debian's Python 3 has its C headers.
need_python_headers() {
    /usr/bin/python3 -c 'import os, sys, sysconfig
sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' \
        2>/dev/null || need+=("python3-dev")
}

# The native build: libraries, tools and every test suite.
need_build_packages() {
    need_command cmake cmake 3.25
    need_command make make ""
    need_command g++ g++ 12
    need_command pkg-config pkg-config ""
    need_command python3 python3 3.9
    need_file libgtest-dev /usr/include/gtest/gtest.h
    need_file libgmock-dev /usr/include/gmock/gmock.h
    need_file nlohmann-json3-dev /usr/include/nlohmann/json.hpp
    need_file libcli11-dev /usr/include/CLI/CLI.hpp
    # The Python package and its tests (python/).
    need_python_headers
    need_python_module python3-venv ensurepip
    need_python_module python3-pip pip
    need_python_module python3-setuptools setuptools
    need_python_module python3-pybind11 pybind11
    need_python_module python3-numpy numpy
    need_python_module python3-pytest pytest
    need_python_module python3-pandas pandas
    need_python_module python3-dask dask.dataframe
    need_python_module python3-distributed distributed
}

# Only what the release preset builds: libraries and tools, no tests.
need_release_packages() {
    need_command cmake cmake 3.25
    need_command make make ""
    need_command g++ g++ 12
    need_file nlohmann-json3-dev /usr/include/nlohmann/json.hpp
    need_file libcli11-dev /usr/include/CLI/CLI.hpp
}

# The cross compiler and Wine, listed as "package command" lines. About 1 GB
# once installed, most of it Wine.
need_windows_packages() {
    while read -r pkg cmd; do
        [ -n "$pkg" ] || continue
        command -v "$cmd" >/dev/null || need+=("$pkg")
    done < scripts/windows-packages.txt
    # The cross build compiles GoogleTest from its sources.
    need_file googletest /usr/src/googletest/CMakeLists.txt
}

apt_get_satisfy() {
    apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive apt-get satisfy -y -qq --no-install-recommends "$@"
}

# apt-get's output (thousands of lines for Wine) goes to build/apt-get.log,
# and shows when it fails.
install_packages() {
    [ ${#need[@]} -gt 0 ] || return 0
    if [ "$(id -u)" = 0 ]; then
        declare -F run_quietly >/dev/null || . scripts/quiet.sh
        local log=build/apt-get.log status=0
        echo "installing with apt-get: ${need[*]} (output in $log)"
        QUIET_ALL=1 run_quietly apt-get "$log" apt_get_satisfy "${need[@]}" || status=$?
        if [ "$status" != 0 ]; then
            tail -n 30 "$log" >&2
            echo "apt-get failed (status $status); its whole output is in $log" >&2
            exit "$status"
        fi
    else
        echo "missing packages: ${need[*]} (install them with apt-get satisfy as root)" >&2
        exit 2
    fi
}
