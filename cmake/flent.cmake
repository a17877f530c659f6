# SPDX-License-Identifier: Apache-2.0
# The flent command: the engine and the four sizes-table exports compiled in,
# CLI11 for the command line and nlohmann-json (flent_json, from tools.cmake)
# for JSON. Both are header-only.
if(CMAKE_CROSSCOMPILING)
  # As for nlohmann-json: the build machine's copy, through a folder that
  # holds nothing but it.
  find_path(FLENT_CLI11_DIR CLI/CLI.hpp PATHS /usr/include /usr/local/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(cli11_view ${PROJECT_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${cli11_view})
  file(CREATE_LINK ${FLENT_CLI11_DIR}/CLI ${cli11_view}/CLI SYMBOLIC)
  add_library(flent_cli11 INTERFACE)
  target_include_directories(flent_cli11 SYSTEM INTERFACE ${cli11_view})
else()
  find_package(CLI11 2 CONFIG REQUIRED)
  add_library(flent_cli11 ALIAS CLI11::CLI11)
endif()

file(GLOB FLENT_TOOL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/flent/*.cpp
     ${PROJECT_SOURCE_DIR}/interface/*.cpp)
add_executable(flent ${FLENT_TOOL_SOURCES})
target_link_libraries(flent PRIVATE flent_engine flent_file_output flent_source_tree flent_cli11 flent_json
                                    flent_warnings)
target_compile_definitions(flent PRIVATE FLENT_VERSION="${PROJECT_VERSION}")
# GCC 12 warns wrongly about overlapping copies in an optimised
# `"text" + std::string` (its bug 105329); the command builds its messages so.
target_compile_options(flent PRIVATE
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>>:-Wno-restrict>)
flent_runtime_output(flent)
flent_static_runtime(flent)

# flent-json-parse: the JSON libraries' own parse, for scripts/bench-flent.sh;
# not installed. simdjson joins it where it is installed.
add_executable(flent-json-parse ${PROJECT_SOURCE_DIR}/bench/json_parse.cpp)
target_link_libraries(flent-json-parse PRIVATE flent_json flent_warnings)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(simdjson QUIET CONFIG)
  if(simdjson_FOUND)
    target_link_libraries(flent-json-parse PRIVATE simdjson::simdjson)
    target_compile_definitions(flent-json-parse PRIVATE FLENT_HAVE_SIMDJSON)
  endif()
endif()
flent_runtime_output(flent-json-parse)
flent_static_runtime(flent-json-parse)
