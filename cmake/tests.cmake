# SPDX-License-Identifier: Apache-2.0
# One GoogleTest executable per folder under tests/, from every *_test.cpp in
# it; files named *_helpers.cpp in tests/ are shared by all of them.
#
# tests/interface is different: its executable talks to the built sizes
# library only, loading it at run time as a host does, so it links neither
# the engine nor the shared helpers (but the temporary-folder helper).
# Cross-compiled for Windows, every suite is built and runs under Wine.
if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest as sources; build them for the target.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(FLENT_GTEST GTest::gtest GTest::gmock)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gmock ALIAS gmock)
  endif()
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
  set(FLENT_GTEST GTest::gtest GTest::gmock)
endif()
include(GoogleTest)

file(GLOB FLENT_TEST_DIRS LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/tests/*)

# Wine settings for cross-compiled suites: a prefix of our own under the
# build tree, no debug chatter, and no offer to install Mono or Gecko into it.
set(FLENT_WINE_ENV "WINEDEBUG=-all" "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix"
    "WINEDLLOVERRIDES=mscoree,mshtml=")

# Registers a suite: one ctest entry per test natively; one entry for the whole
# executable under Wine, where starting Wine per test costs more than the
# tests. An empty run counts as a failure there.
function(flent_add_suite exe area)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests"
                                            TIMEOUT 600 ENVIRONMENT "${FLENT_WINE_ENV}")
  else()
    # Listing the tests of a sanitizer build on a loaded 2-core machine can take
    # longer than the default 5 s.
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "${area}.")
  endif()
endfunction()

file(GLOB FLENT_TEST_SHARED CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_helpers.cpp)
add_library(flent_test_support STATIC ${FLENT_TEST_SHARED} ${PROJECT_SOURCE_DIR}/tests/main.cpp)
target_link_libraries(flent_test_support PUBLIC flent_engine_hooked flent_dynlib flent_process
                                                flent_source_tree
                                                ${FLENT_GTEST} PRIVATE flent_warnings)

foreach(dir ${FLENT_TEST_DIRS})
  get_filename_component(area ${dir} NAME)
  # interface, capi and install have suites of their own below.
  if(NOT IS_DIRECTORY ${dir} OR area MATCHES "^(interface|capi|install)$")
    continue()
  endif()
  if(area STREQUAL "tools" AND NOT FLENT_BUILD_TOOLS)
    continue()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_fixtures.cpp)
  if(NOT sources)
    continue()
  endif()
  set(exe flent_${area}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE flent_test_support flent_warnings)
  # The tool suites find the programs beside themselves through the loader's
  # platform calls.
  if(area STREQUAL "tools")
    target_link_libraries(${exe} PRIVATE flent_dynlib)
  endif()
  if(WIN32)
    # Self-contained, so Wine needs no runtime DLLs on its path.
    target_link_options(${exe} PRIVATE -static)
  endif()
  flent_add_suite(${exe} ${area})
endforeach()

# Export-level suite: the library's path comes in as FLENT_SIZES_LIBRARY. On
# Windows that is the DLL's file name, and the executable is placed beside the
# DLL, where LoadLibrary looks first.
if(TARGET flent_sizes)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/interface/*_test.cpp
       ${PROJECT_SOURCE_DIR}/tests/interface/*_helpers.cpp)
  list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/temp_dir_helpers.cpp)
  set(exe flent_interface_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE flent_sizes_host flent_source_tree GTest::gtest
                        GTest::gtest_main flent_warnings)
  add_dependencies(${exe} flent_sizes)
  if(WIN32)
    target_compile_definitions(${exe}
                               PRIVATE FLENT_SIZES_LIBRARY="$<TARGET_FILE_NAME:flent_sizes>")
    get_target_property(dll_dir flent_sizes RUNTIME_OUTPUT_DIRECTORY)
    if(NOT dll_dir)
      set(dll_dir ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dll_dir})
    # Self-contained like the DLL, so Wine needs no runtime DLLs on its path.
    target_link_options(${exe} PRIVATE -static)
  else()
    target_compile_definitions(${exe} PRIVATE FLENT_SIZES_LIBRARY="$<TARGET_FILE:flent_sizes>")
  endif()

  flent_add_suite(${exe} interface)

  # The library's exported names, read back from the built file.
  if(WIN32)
    set(FLENT_EXPORT_TOOL ${CMAKE_OBJDUMP})
    set(FLENT_EXPORT_FORMAT pe)
  else()
    set(FLENT_EXPORT_TOOL ${CMAKE_NM})
    set(FLENT_EXPORT_FORMAT elf)
  endif()
  add_test(NAME interface.exports
           COMMAND ${CMAKE_COMMAND} -DTOOL=${FLENT_EXPORT_TOOL} -DFORMAT=${FLENT_EXPORT_FORMAT}
                   -DLIBRARY=$<TARGET_FILE:flent_sizes>
                   -P ${PROJECT_SOURCE_DIR}/tests/interface/check_exports.cmake)
endif()

# The flent command's tests parse its JSON output.
if(TARGET flent AND TARGET flent_tools_tests)
  target_link_libraries(flent_tools_tests PRIVATE flent_json)
  add_dependencies(flent_tools_tests flent)
endif()

# The C interface: a C99 program that calls every function, natively and
# under Wine (beside flent.dll, where Windows looks first); a Python ctypes
# script over libflent.so natively; and the library's export table.
enable_language(C)
add_executable(flent_capi_c_test ${PROJECT_SOURCE_DIR}/tests/capi/capi_test.c)
set_target_properties(flent_capi_c_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                   C_EXTENSIONS OFF)
target_link_libraries(flent_capi_c_test PRIVATE flent::c flent_warnings)
flent_runtime_output(flent_capi_c_test)
flent_static_runtime(flent_capi_c_test)
set(FLENT_CAPI_SCRATCH ${PROJECT_BINARY_DIR}/capi-scratch)
file(MAKE_DIRECTORY ${FLENT_CAPI_SCRATCH})
add_test(NAME capi.c_program COMMAND flent_capi_c_test WORKING_DIRECTORY ${FLENT_CAPI_SCRATCH})
# Building and editing trees, from C99 as well.
add_executable(flent_capi_build_c_test ${PROJECT_SOURCE_DIR}/tests/capi/capi_build_test.c)
set_target_properties(flent_capi_build_c_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                         C_EXTENSIONS OFF)
target_link_libraries(flent_capi_build_c_test PRIVATE flent::c flent_warnings)
flent_runtime_output(flent_capi_build_c_test)
flent_static_runtime(flent_capi_build_c_test)
add_test(NAME capi.c_build_program COMMAND flent_capi_build_c_test
         WORKING_DIRECTORY ${FLENT_CAPI_SCRATCH})
if(CMAKE_CROSSCOMPILING)
  set_tests_properties(capi.c_program capi.c_build_program PROPERTIES ENVIRONMENT
                       "${FLENT_WINE_ENV}")
elseif(NOT FLENT_SANITIZE_THREAD)
  # (Not under ThreadSanitizer: its runtime cannot be loaded into an
  # interpreter that is not built with it.)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME capi.python_ctypes
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/capi/capi_ctypes_test.py
                   $<TARGET_FILE:flent_c>
           WORKING_DIRECTORY ${FLENT_CAPI_SCRATCH})
  if(FLENT_SANITIZE)
    # Python itself is not instrumented: the sanitizer runtimes must be loaded
    # before anything else, and the interpreter's own leaks are not ours (the
    # C program is checked for leaks).
    set(preload)
    foreach(runtime asan ubsan)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime}.so
                      OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND preload ${file})
    endforeach()
    list(JOIN preload ":" preload)
    set_tests_properties(capi.python_ctypes PROPERTIES ENVIRONMENT
                         "LD_PRELOAD=${preload};ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()

# Linked directly, so that the seam can refuse the interface's allocations.
file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/capi/*_test.cpp)
add_executable(flent_capi_tests ${sources})
target_link_libraries(flent_capi_tests PRIVATE flent_c_objects_hooked flent_test_support
                      flent_warnings)
flent_static_runtime(flent_capi_tests)
# The sample test asks the sizes-table library too, loaded as a host does.
target_compile_definitions(flent_capi_tests PRIVATE FLENT_SAMPLES_DIR="${PROJECT_SOURCE_DIR}")
if(TARGET flent_sizes)
  target_link_libraries(flent_capi_tests PRIVATE flent_sizes_host)
  add_dependencies(flent_capi_tests flent_sizes)
  if(WIN32)
    target_compile_definitions(flent_capi_tests
                               PRIVATE FLENT_SIZES_LIBRARY="$<TARGET_FILE_NAME:flent_sizes>")
    get_target_property(dll_dir flent_sizes RUNTIME_OUTPUT_DIRECTORY)
    if(dll_dir)
      set_target_properties(flent_capi_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dll_dir})
    endif()
  else()
    target_compile_definitions(flent_capi_tests
                               PRIVATE FLENT_SIZES_LIBRARY="$<TARGET_FILE:flent_sizes>")
  endif()
endif()
flent_add_suite(flent_capi_tests capi)

string(REPLACE ";" "," FLENT_C_EXPORT_LIST "${FLENT_C_EXPORTS}")
add_test(NAME capi.exports
         COMMAND ${CMAKE_COMMAND} -DTOOL=${FLENT_EXPORT_TOOL} -DFORMAT=${FLENT_EXPORT_FORMAT}
                 -DLIBRARY=$<TARGET_FILE:flent_c> -DEXPECTED=${FLENT_C_EXPORT_LIST}
                 -P ${PROJECT_SOURCE_DIR}/tests/interface/check_exports.cmake)

# Install into a scratch prefix and build the consumer projects against it.
# Natively and without sanitizers only: the consumers are plain builds.
if(FLENT_INSTALL AND NOT CMAKE_CROSSCOMPILING AND NOT FLENT_SANITIZE AND NOT FLENT_SANITIZE_THREAD)
  add_test(NAME install.consumers
           COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${PROJECT_BINARY_DIR}
                   -DWORK=${PROJECT_BINARY_DIR}/install-test -DGENERATOR=${CMAKE_GENERATOR}
                   -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER}
                   -P ${PROJECT_SOURCE_DIR}/tests/install/run_consumers.cmake)
  set_tests_properties(install.consumers PROPERTIES TIMEOUT 300)
endif()

# A configuration with a package missing stops with one line naming its
# Debian package. Configure runs only, natively; the sanitizer builds add
# nothing to them.
if(NOT CMAKE_CROSSCOMPILING AND NOT FLENT_SANITIZE AND NOT FLENT_SANITIZE_THREAD)
  add_test(NAME build.missing_packages
           COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                   -DWORK=${PROJECT_BINARY_DIR}/missing-packages-test -DGENERATOR=${CMAKE_GENERATOR}
                   -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER}
                   -P ${PROJECT_SOURCE_DIR}/tests/build/missing_packages.cmake)
endif()

# The Python package: installed into a venv of Debian's Python under the
# build tree and tested with pytest (the Dask tests start worker processes).
# Natively and without sanitizers only: the interpreter is not instrumented.
if(NOT CMAKE_CROSSCOMPILING AND NOT FLENT_SANITIZE AND NOT FLENT_SANITIZE_THREAD
   AND EXISTS /usr/bin/python3)
  add_test(NAME python.pytest
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-python.sh ${PROJECT_BINARY_DIR}/python)
  set_tests_properties(python.pytest PROPERTIES TIMEOUT 300 PROCESSORS 4)
endif()

# Windows: both DLLs carry their version resource, and an install ships the
# DLLs with their import libraries and the package files.
if(WIN32)
  foreach(target flent_sizes flent_c)
    get_target_property(description ${target} FLENT_FILE_DESCRIPTION)
    add_test(NAME windows.version_resource.${target}
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}>
                     -DVERSION=${PROJECT_VERSION} "-DDESCRIPTION=${description}"
                     -P ${PROJECT_SOURCE_DIR}/tests/interface/check_version_resource.cmake)
  endforeach()
  if(FLENT_INSTALL)
    add_test(NAME windows.install
             COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
                     -DWORK=${PROJECT_BINARY_DIR}/install-test
                     -P ${PROJECT_SOURCE_DIR}/tests/install/check_windows_install.cmake)
  endif()
endif()

# The folders form a line, base -> platform -> stream -> entries -> interface,
# with tools, tests, fuzz and bench on top; no #include goes up it. The second
# test shows the check finding every kind of wrong include in a small tree.
find_program(FLENT_BASH bash)
if(FLENT_BASH)
  add_test(NAME layout.includes
           COMMAND ${CMAKE_COMMAND} -DSCRIPT=${PROJECT_SOURCE_DIR}/scripts/check-includes.sh
                   -DROOT=${PROJECT_SOURCE_DIR} -DEXPECT_STATUS=0
                   -P ${PROJECT_SOURCE_DIR}/tests/layout/check_includes.cmake)
  add_test(NAME layout.upward_includes_are_found
           COMMAND ${CMAKE_COMMAND} -DSCRIPT=${PROJECT_SOURCE_DIR}/scripts/check-includes.sh
                   -DROOT=${PROJECT_SOURCE_DIR}/tests/layout/upward -DEXPECT_STATUS=1
                   -DEXPECT_FILE=${PROJECT_SOURCE_DIR}/tests/layout/upward.expected
                   -P ${PROJECT_SOURCE_DIR}/tests/layout/check_includes.cmake)
endif()

# Every source, header, CMake and script file states its licence; the second
# test shows the check naming a file without it, and only that one.
add_test(NAME tree.spdx COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                                -P ${PROJECT_SOURCE_DIR}/tests/check_spdx.cmake)
add_test(NAME tree.spdx_missing_is_found
         COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/tests/spdx/unstamped
                 -P ${PROJECT_SOURCE_DIR}/tests/check_spdx.cmake)
set_tests_properties(tree.spdx_missing_is_found PROPERTIES
                     PASS_REGULAR_EXPRESSION "files without the SPDX line:\n\n +sample\\.cpp\n"
                     FAIL_REGULAR_EXPRESSION "stamped\\.cpp")
