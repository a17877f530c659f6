# SPDX-License-Identifier: Apache-2.0
# The C interface, flent::c: libflent.so on Linux, flent.dll (with the import
# library libflent.dll.a) on 64-bit Windows. It exports exactly the functions
# include/flent/flent_c.h declares; the engine inside it stays hidden, and on
# Windows it carries its own GCC runtime, so a host needs no C++ at all.
set(FLENT_C_HEADER ${PROJECT_SOURCE_DIR}/include/flent/flent_c.h)
# The export list below is read from it: a new function reconfigures.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FLENT_C_HEADER})

# The header states the version too; it must be this project's.
file(STRINGS ${FLENT_C_HEADER} version_lines REGEX "^#define FLENT_C_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "FLENT_C_VERSION_${part} ([0-9]+)" _ "${version_lines}")
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION_${part})
    message(FATAL_ERROR "flent_c.h states version part ${part} as '${CMAKE_MATCH_1}', "
                        "the project is ${PROJECT_VERSION}")
  endif()
endforeach()

# The exported names, read from the header: the Windows .def file is made of
# them and the export test compares the built library with them.
file(STRINGS ${FLENT_C_HEADER} api_lines REGEX "^FLENT_C_API ")
set(FLENT_C_EXPORTS)
foreach(line IN LISTS api_lines)
  if(line MATCHES "(flent_[a-z0-9_]+)\\(")
    list(APPEND FLENT_C_EXPORTS ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT FLENT_C_EXPORTS)

# The interface's code, compiled for the library over the engine and, for the
# test suite that links it directly to refuse allocations through the seam,
# over the engine with the seam's test hooks.
file(GLOB FLENT_C_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/capi/*.cpp)
function(flent_c_object_library name engine)
  add_library(${name} OBJECT ${FLENT_C_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include
                                     PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${engine} flent_file_output PRIVATE flent_warnings)
  target_compile_definitions(${name} PRIVATE FLENT_VERSION="${PROJECT_VERSION}")
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    target_compile_definitions(${name}
                               PRIVATE "FLENT_C_API=__attribute__((visibility(\"default\")))")
  endif()
endfunction()
flent_c_object_library(flent_c_objects flent_engine)
if(TARGET flent_engine_hooked)
  flent_c_object_library(flent_c_objects_hooked flent_engine_hooked)
endif()

add_library(flent_c SHARED $<TARGET_OBJECTS:flent_c_objects>)
add_library(flent::c ALIAS flent_c)
target_include_directories(flent_c
  PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
target_link_libraries(flent_c PRIVATE $<BUILD_INTERFACE:flent_engine>
                              $<BUILD_INTERFACE:flent_file_output>)
# While the major version is 0 a minor release keeps no promise to the one
# before it (the package's version file says the same), so each minor release
# has a SONAME of its own: libflent.so.0.2. From 1.0 on the major names it.
# The Windows DLL keeps its one name, flent.dll.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(FLENT_C_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(FLENT_C_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
set_target_properties(flent_c PROPERTIES
  OUTPUT_NAME flent EXPORT_NAME c
  VERSION ${PROJECT_VERSION} SOVERSION ${FLENT_C_SOVERSION})
flent_runtime_output(flent_c)

if(WIN32)
  set(def "LIBRARY flent.dll\nEXPORTS\n")
  foreach(name ${FLENT_C_EXPORTS})
    string(APPEND def "  ${name}\n")
  endforeach()
  set(FLENT_C_DEF ${PROJECT_BINARY_DIR}/flent_c.def)
  file(CONFIGURE OUTPUT ${FLENT_C_DEF} CONTENT "${def}")
  set_target_properties(flent_c PROPERTIES PREFIX "" LINK_DEPENDS ${FLENT_C_DEF})
  target_link_options(flent_c PRIVATE -static -Wl,--exclude-all-symbols ${FLENT_C_DEF})
  flent_version_resource(flent_c "C interface to the entry-stream engine")
else()
  set(FLENT_C_MAP ${PROJECT_SOURCE_DIR}/capi/flent_c.map)
  set_target_properties(flent_c PROPERTIES LINK_DEPENDS ${FLENT_C_MAP})
  target_link_options(flent_c PRIVATE -Wl,--version-script=${FLENT_C_MAP} -Wl,--no-undefined)
endif()
