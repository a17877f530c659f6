# Sourced by the scripts: the Debian packages a build needs. `need_build_packages`
# collects what is missing for the native build; `install_packages` installs
# the collected list when run as root and otherwise names it and exits 2.
need=()

need_build_packages() {
    command -v cmake >/dev/null || need+=(cmake)
    command -v g++ >/dev/null || need+=(g++)
    # Every preset builds the test suites too.
    [ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
    # The flent command: its command line and its JSON (header-only, also used
    # by the Windows cross build).
    [ -e /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
    [ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
}

install_packages() {
    [ ${#need[@]} -gt 0 ] || return 0
    if [ "$(id -u)" = 0 ]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
    else
        echo "missing packages: ${need[*]} (install them with apt-get as root)" >&2
        exit 2
    fi
}

# The cross compiler and Wine, listed as "package command" lines.
need_windows_packages() {
    while read -r pkg cmd; do
        [ -n "$pkg" ] || continue
        command -v "$cmd" >/dev/null || need+=("$pkg")
    done < scripts/windows-packages.txt
}
