# One GoogleTest executable per folder under tests/, from every *_test.cpp in
# it; files named *_helpers.cpp in tests/ are shared by all of them.
#
# tests/interface is different: its executable talks to the built sizes
# library only, loading it at run time as a host does, so it links neither
# the engine nor the shared helpers (but the temporary-folder helper). Cross-compiled for Windows, every suite
# but the tool suites is built and runs under Wine.
if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest as sources; build them for the target.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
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
set(FLENT_WINE_ENV "WINEDEBUG=-all" "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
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
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${area}.")
  endif()
endfunction()

file(GLOB FLENT_TEST_SHARED CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_helpers.cpp)
add_library(flent_test_support STATIC ${FLENT_TEST_SHARED} ${PROJECT_SOURCE_DIR}/tests/main.cpp)
target_include_directories(flent_test_support PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(flent_test_support PUBLIC flent_engine_hooked ${FLENT_GTEST} PRIVATE flent_warnings)

foreach(dir ${FLENT_TEST_DIRS})
  get_filename_component(area ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR area STREQUAL "interface")
    continue()
  endif()
  # The tool suites start programs through a POSIX shell; they run natively.
  if(CMAKE_CROSSCOMPILING AND area STREQUAL "tools")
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
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${exe} PRIVATE flent_sizes_host GTest::gtest GTest::gtest_main
                        flent_warnings)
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
