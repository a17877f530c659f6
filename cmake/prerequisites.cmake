# SPDX-License-Identifier: Apache-2.0
# The packages this configuration needs, looked for before anything is built
# on them. Each one that is missing adds a line to FLENT_MISSING_PACKAGES that
# names the Debian package bringing it and the option that does without it;
# CMakeLists.txt stops on those lines, so a missing package reads as one line
# each, not as a find_package trace. The find_package calls where the targets
# are made find the same packages again.
set(FLENT_MISSING_PACKAGES "")

# Notes `what` as missing unless `found` holds: `debian` is the package to
# install, `instead` the way to configure without it. The leading space keeps
# CMake from wrapping the line.
macro(flent_note_missing found what debian instead)
  if(NOT ${found})
    string(APPEND FLENT_MISSING_PACKAGES
           " flent: ${what} is missing: apt-get install ${debian}, or configure with ${instead}\n")
  endif()
endmacro()

if(FLENT_BUILD_TOOLS)
  set(without_tools "-DFLENT_BUILD_TOOLS=OFF")
  if(CMAKE_CROSSCOMPILING)
    # The build machine's header-only copies (tools.cmake, flent.cmake).
    find_package(nlohmann_json 3 QUIET NO_CMAKE_FIND_ROOT_PATH)
    find_path(FLENT_CLI11_DIR CLI/CLI.hpp PATHS /usr/include /usr/local/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    set(CLI11_FOUND ${FLENT_CLI11_DIR})
  else()
    find_package(nlohmann_json 3 QUIET)
    find_package(CLI11 2 CONFIG QUIET)
  endif()
  flent_note_missing(nlohmann_json_FOUND "nlohmann-json 3 (for the tools)" nlohmann-json3-dev
                     ${without_tools})
  flent_note_missing(CLI11_FOUND "CLI11 2 (for the flent command)" libcli11-dev ${without_tools})
endif()

if(FLENT_BUILD_TESTS)
  set(without_tests "-DFLENT_BUILD_TESTS=OFF")
  if(CMAKE_CROSSCOMPILING)
    # tests.cmake builds GoogleTest from Debian's sources for the target.
    set(have_gtest_sources FALSE)
    if(EXISTS /usr/src/googletest/CMakeLists.txt)
      set(have_gtest_sources TRUE)
    endif()
    flent_note_missing(have_gtest_sources "the GoogleTest sources (for the tests)" googletest
                       ${without_tests})
  else()
    find_package(GTest QUIET)
    flent_note_missing(GTest_FOUND "GoogleTest (for the tests)" libgtest-dev ${without_tests})
    set(have_gmock FALSE)
    if(TARGET GTest::gmock)
      set(have_gmock TRUE)
    endif()
    if(GTest_FOUND)
      flent_note_missing(have_gmock "GoogleMock (for the tests)" libgmock-dev ${without_tests})
    endif()
    # The ctypes test of the C interface (not under ThreadSanitizer, see
    # tests.cmake).
    if(NOT FLENT_SANITIZE_THREAD)
      find_package(Python3 QUIET COMPONENTS Interpreter)
      flent_note_missing(Python3_FOUND "Python 3 (for the tests)" python3 ${without_tests})
    endif()
    # The pkg-config consumer of install.consumers.
    if(FLENT_INSTALL AND NOT FLENT_SANITIZE AND NOT FLENT_SANITIZE_THREAD)
      find_package(PkgConfig QUIET)
      flent_note_missing(PKG_CONFIG_FOUND "pkg-config (for the install tests)" pkg-config
                         ${without_tests})
    endif()
  endif()
endif()
