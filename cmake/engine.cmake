# SPDX-License-Identifier: Apache-2.0
# The engine, flent::engine: a static library of the standard library only.
# The libraries, tools and tests of this project link it; so can a project
# that installs flent or adds it with add_subdirectory.
#
# Its headers keep their places in the source folders. The sources include
# them as "stream/flent_io.h" and so on; the headers include one another
# relative to their own place ("../stream/flent_io.h"), so that they find each
# other, and nothing of a consumer's, wherever they stand. A consumer sees
# them only as <flent/engine/...> and must not see the rest of the source tree
# (tests/, tools/): it gets include/ for <flent/...> and a folder holding only
# the engine's headers as flent/engine/<folder>/. In the build tree that
# folder holds one-line forwarders to the sources; installed it is
# include/flent/engine.
set(FLENT_ENGINE_DIRS base platform stream entries)
# Platform services only the tools need; they stay out of the engine.
set(FLENT_NOT_ENGINE_REGEX "/platform/(dynlib|process|file_output|output_file)\\.(h|cpp)$")

set(FLENT_ENGINE_SOURCES)
set(FLENT_ENGINE_HEADERS)
foreach(dir ${FLENT_ENGINE_DIRS})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(FILTER sources EXCLUDE REGEX "${FLENT_NOT_ENGINE_REGEX}")
  list(FILTER headers EXCLUDE REGEX "${FLENT_NOT_ENGINE_REGEX}")
  list(APPEND FLENT_ENGINE_SOURCES ${sources})
  list(APPEND FLENT_ENGINE_HEADERS ${headers})
endforeach()

set(FLENT_ENGINE_INCLUDE ${PROJECT_BINARY_DIR}/engine-include)
# Forwarders an older build left at the top of the folder would be seen as
# "base/..." again.
foreach(dir ${FLENT_ENGINE_DIRS})
  file(REMOVE_RECURSE ${FLENT_ENGINE_INCLUDE}/${dir})
endforeach()
foreach(header ${FLENT_ENGINE_HEADERS})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
  file(CONFIGURE OUTPUT ${FLENT_ENGINE_INCLUDE}/flent/engine/${rel} CONTENT "#include \"${header}\"\n")
endforeach()

add_library(flent_engine STATIC ${FLENT_ENGINE_SOURCES})
add_library(flent::engine ALIAS flent_engine)
set_target_properties(flent_engine PROPERTIES EXPORT_NAME engine)
target_compile_features(flent_engine PUBLIC cxx_std_20)
target_include_directories(flent_engine
  PRIVATE ${PROJECT_SOURCE_DIR}
  INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
            $<BUILD_INTERFACE:${FLENT_ENGINE_INCLUDE}>
            $<INSTALL_INTERFACE:include>)
target_link_libraries(flent_engine PRIVATE $<BUILD_INTERFACE:flent_warnings>)

# The same engine with the allocation seam's test hooks (refuse the Nth
# allocation, counters; per thread), for the test suites only. The libraries,
# the tools and consumers link the engine without them.
if(FLENT_BUILD_TESTS)
  add_library(flent_engine_hooked STATIC ${FLENT_ENGINE_SOURCES})
  target_compile_features(flent_engine_hooked PUBLIC cxx_std_20)
  target_compile_definitions(flent_engine_hooked PUBLIC FLENT_ALLOC_HOOKS=1)
  target_include_directories(flent_engine_hooked
    PRIVATE ${PROJECT_SOURCE_DIR}
    INTERFACE ${PROJECT_SOURCE_DIR}/include ${FLENT_ENGINE_INCLUDE})
  target_link_libraries(flent_engine_hooked PRIVATE flent_warnings)
endif()

# The source tree as include root, for this project's own libraries, tools and
# tests ("tools/...", "tests/..."); never handed on to a consumer.
add_library(flent_source_tree INTERFACE)
target_include_directories(flent_source_tree INTERFACE ${PROJECT_SOURCE_DIR}
                                                       ${PROJECT_SOURCE_DIR}/include)

# Loading libraries at run time and finding the program's own directory: for
# the tools and the tests, never part of the engine.
add_library(flent_dynlib STATIC ${PROJECT_SOURCE_DIR}/platform/dynlib.cpp)
target_link_libraries(flent_dynlib PUBLIC flent_source_tree ${CMAKE_DL_LIBS}
                                   PRIVATE flent_warnings)

# Starting programs without a command interpreter: for the tests of the tools.
add_library(flent_process STATIC ${PROJECT_SOURCE_DIR}/platform/process.cpp)
target_link_libraries(flent_process PUBLIC flent_source_tree PRIVATE flent_warnings)

# Replacing output files so that a failed write costs nothing, and reporting
# failed writes of standard output: for the flent command and the C
# interface's file writes, never part of the engine.
add_library(flent_file_output STATIC ${PROJECT_SOURCE_DIR}/platform/file_output.cpp
                                     ${PROJECT_SOURCE_DIR}/platform/output_file.cpp)
set_target_properties(flent_file_output PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(flent_file_output PUBLIC flent_source_tree PRIVATE flent_warnings)
