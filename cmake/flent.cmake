# SPDX-License-Identifier: Apache-2.0
# The flent command: the engine and the four sizes-table exports compiled in,
# CLI11 (flent_cli11) for the command line and nlohmann-json (flent_json) for
# JSON, both header-only and from tools.cmake.

file(GLOB FLENT_TOOL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/flent/*.cpp
     ${PROJECT_SOURCE_DIR}/tools/common/*.cpp ${PROJECT_SOURCE_DIR}/interface/*.cpp)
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
