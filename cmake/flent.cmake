# SPDX-License-Identifier: Apache-2.0
# The flent command: the engine and the four sizes-table exports compiled in,
# CLI11 for the command line and nlohmann-json for JSON (both header-only).
if(CMAKE_CROSSCOMPILING)
  # The cross toolchain searches only its own root; the two header-only
  # libraries live with the build machine's headers. Expose just their
  # folders, not the whole of the build machine's include directory.
  set(FLENT_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
  foreach(lib CLI nlohmann)
    find_path(FLENT_${lib}_HEADERS NAMES ${lib} PATHS /usr/include /usr/local/include
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT FLENT_${lib}_HEADERS)
      message(FATAL_ERROR "headers of ${lib} not found (install libcli11-dev and nlohmann-json3-dev)")
    endif()
    file(MAKE_DIRECTORY ${FLENT_HOST_HEADERS})
    file(CREATE_LINK ${FLENT_${lib}_HEADERS}/${lib} ${FLENT_HOST_HEADERS}/${lib} SYMBOLIC)
  endforeach()
  add_library(flent_tool_deps INTERFACE)
  target_include_directories(flent_tool_deps SYSTEM INTERFACE ${FLENT_HOST_HEADERS})
else()
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json 3.10 CONFIG REQUIRED)
  add_library(flent_tool_deps INTERFACE)
  target_link_libraries(flent_tool_deps INTERFACE CLI11::CLI11 nlohmann_json::nlohmann_json)
endif()

file(GLOB FLENT_TOOL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/flent/*.cpp
     ${PROJECT_SOURCE_DIR}/interface/*.cpp)
add_executable(flent ${FLENT_TOOL_SOURCES})
target_include_directories(flent PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(flent PRIVATE flent_engine flent_tool_deps flent_warnings)
target_compile_definitions(flent PRIVATE FLENT_VERSION="${PROJECT_VERSION}")
# GCC 12 warns wrongly about overlapping copies in an optimised
# `"text" + std::string` (its bug 105329); the command builds its messages so.
target_compile_options(flent PRIVATE
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>>:-Wno-restrict>)
if(COMMAND flent_runtime_output)
  flent_runtime_output(flent)
  flent_static_runtime(flent)
endif()
