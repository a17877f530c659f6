# SPDX-License-Identifier: Apache-2.0
# The host tool flent-sizes, the sample generator make-examples, and the
# stand-in libraries the tool's tests load. All of them land in
# FLENT_RUNTIME_DIR beside the sizes-table library, where flent-sizes looks
# for it.
# Header-only and the same for every target, so a cross build takes the
# build machine's copy, through a folder that holds nothing but it: the
# machine's own include folder must not come into view of the cross compiler.
if(CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  get_target_property(json_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
  find_path(FLENT_JSON_DIR nlohmann/json.hpp PATHS ${json_dirs} NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(json_view ${PROJECT_BINARY_DIR}/json-include)
  file(MAKE_DIRECTORY ${json_view})
  file(CREATE_LINK ${FLENT_JSON_DIR}/nlohmann ${json_view}/nlohmann SYMBOLIC)
  add_library(flent_json INTERFACE)
  target_include_directories(flent_json SYSTEM INTERFACE ${json_view})
else()
  find_package(nlohmann_json 3 REQUIRED)
  add_library(flent_json ALIAS nlohmann_json::nlohmann_json)
endif()

# CLI11 for the command lines of flent and flent-sizes, the same way.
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

# What flent and flent-sizes share (tools/common).
file(GLOB FLENT_TOOLS_COMMON_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/common/*.cpp)

add_executable(flent-sizes
  ${PROJECT_SOURCE_DIR}/tools/flent-sizes/main.cpp
  ${PROJECT_SOURCE_DIR}/tools/flent-sizes/stream_check.cpp
  ${FLENT_TOOLS_COMMON_SOURCES})
target_link_libraries(flent-sizes PRIVATE flent_sizes_host flent_cli11 flent_json flent_warnings)
flent_static_runtime(flent-sizes)
target_compile_definitions(flent-sizes PRIVATE FLENT_VERSION="${PROJECT_VERSION}"
  FLENT_SIZES_LIBRARY_NAME="$<TARGET_FILE_NAME:flent_sizes>"
  FLENT_LIBRARY_DIR_FROM_TOOLS="$<IF:$<BOOL:${WIN32}>,.,../${CMAKE_INSTALL_LIBDIR}>")
flent_runtime_output(flent-sizes)
# The library is loaded at run time, not linked: build it along with the tool.
add_dependencies(flent-sizes flent_sizes)

add_executable(make-examples
  ${PROJECT_SOURCE_DIR}/tools/make-examples/main.cpp
  ${PROJECT_SOURCE_DIR}/tools/make-examples/examples.cpp)
target_link_libraries(make-examples PRIVATE flent_source_tree flent_warnings)
flent_runtime_output(make-examples)
flent_static_runtime(make-examples)

if(FLENT_BUILD_TESTS)
  # Stand-ins with the library's interface: one with all four exports that
  # answers from a file's raw bytes, and one that lacks an export.
  foreach(fake fake partial)
    add_library(flent_sizes_${fake} MODULE ${PROJECT_SOURCE_DIR}/tests/tools/fake_library.cpp)
    target_link_libraries(flent_sizes_${fake} PRIVATE flent_source_tree flent_warnings)
    set_target_properties(flent_sizes_${fake} PROPERTIES PREFIX "")
    flent_runtime_output(flent_sizes_${fake})
    flent_static_runtime(flent_sizes_${fake})
  endforeach()
  target_compile_definitions(flent_sizes_partial PRIVATE FLENT_FAKE_WITHOUT_DATA_COPY)
endif()
