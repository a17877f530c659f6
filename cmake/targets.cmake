# SPDX-License-Identifier: Apache-2.0
# The shared library with the four sizes-table exports, flent::sizes:
# libflent_sizes.so on Linux, flent_sizes.dll on 64-bit Windows. Its dynamic
# symbol table (export table) holds exactly those four names; everything else
# stays inside.

# Programs, libraries and the stand-ins the tests load all land in one
# directory of this project's build tree: flent-sizes looks for the library
# beside itself, and so do the test executables that run it.
set(FLENT_RUNTIME_DIR ${PROJECT_BINARY_DIR})

function(flent_runtime_output target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${FLENT_RUNTIME_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${FLENT_RUNTIME_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${FLENT_RUNTIME_DIR})
endfunction()

# On Windows every DLL and program of ours carries its own GCC runtime, so none
# needs the toolchain's DLLs beside it.
function(flent_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# A VERSIONINFO resource for a Windows DLL: product name, version and what the
# file is.
function(flent_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  get_target_property(prefix ${target} PREFIX)
  if(prefix STREQUAL "prefix-NOTFOUND")
    set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
  endif()
  set(FLENT_RC_NAME ${name})
  set(FLENT_RC_FILE ${prefix}${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
  set(FLENT_RC_DESCRIPTION ${description})
  set(rc ${PROJECT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_target_properties(${target} PROPERTIES FLENT_FILE_DESCRIPTION "${description}")
endfunction()

if(WIN32)
  enable_language(RC)
endif()

file(GLOB FLENT_SIZES_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/interface/*.cpp)
add_library(flent_sizes SHARED ${FLENT_SIZES_SOURCES})
add_library(flent::sizes ALIAS flent_sizes)
target_include_directories(flent_sizes
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>
  PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(flent_sizes PRIVATE $<BUILD_INTERFACE:flent_engine>
                                          $<BUILD_INTERFACE:flent_warnings>)
set_target_properties(flent_sizes PROPERTIES
  EXPORT_NAME sizes
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
flent_runtime_output(flent_sizes)

if(WIN32)
  # flent_sizes.dll, not libflent_sizes.dll. The .def file names the exports;
  # nothing is exported automatically. libgcc, libstdc++ and winpthread are
  # linked in, so the DLL needs only the system's C runtime: host and library
  # then share that runtime's heap, and the host must be built by the same
  # toolchain so that both agree on std::string.
  set(FLENT_SIZES_DEF ${PROJECT_SOURCE_DIR}/interface/flent_sizes.def)
  set_target_properties(flent_sizes PROPERTIES PREFIX "" LINK_DEPENDS ${FLENT_SIZES_DEF})
  target_link_options(flent_sizes PRIVATE -static -Wl,--exclude-all-symbols
                      ${FLENT_SIZES_DEF})
  flent_version_resource(flent_sizes "Sizes-table library for entry-stream files")
else()
  # The host shares libstdc++ (and with it the heap) with the library, so the
  # default shared libstdc++ stays.
  set(FLENT_SIZES_MAP ${PROJECT_SOURCE_DIR}/interface/flent_sizes.map)
  target_compile_definitions(flent_sizes
                             PRIVATE "FLENT_SIZES_EXPORT=__attribute__((visibility(\"default\")))")
  set_target_properties(flent_sizes PROPERTIES LINK_DEPENDS ${FLENT_SIZES_MAP})
  target_link_options(flent_sizes PRIVATE -Wl,--version-script=${FLENT_SIZES_MAP}
                      -Wl,--no-undefined)
endif()

# The sizes-table library as a host loads it: the tool and the export-level
# tests share this one wrapper of the loader. Neither links the engine.
add_library(flent_sizes_host STATIC ${PROJECT_SOURCE_DIR}/tools/flent-sizes/sizes_library.cpp)
target_link_libraries(flent_sizes_host PUBLIC flent_dynlib PRIVATE flent_warnings)
