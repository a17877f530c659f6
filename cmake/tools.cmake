# The host tool flent-sizes, the sample generator make-examples, and the stand-in
# libraries the tool's tests load.
#
# flent-sizes looks for the sizes-table library in its own directory, so the
# library and every program that loads it share one output directory: the top
# of the build tree, where the test executables that run them are too.
set(FLENT_RUNTIME_DIR ${CMAKE_BINARY_DIR})

function(flent_runtime_output target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${FLENT_RUNTIME_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${FLENT_RUNTIME_DIR})
endfunction()

# On Windows the sizes-table DLL carries its own GCC runtime; the programs and
# stand-ins here do the same, so none needs the toolchain's DLLs beside it.
function(flent_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# The sizes-table library as a host loads it: the tool and the export-level
# tests share this one wrapper of the loader. Neither links the engine.
add_library(flent_sizes_host STATIC ${PROJECT_SOURCE_DIR}/tools/flent-sizes/sizes_library.cpp)
target_include_directories(flent_sizes_host PUBLIC ${PROJECT_SOURCE_DIR}
                                                   ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(flent_sizes_host PUBLIC flent_dynlib PRIVATE flent_warnings)

add_executable(flent-sizes
  ${PROJECT_SOURCE_DIR}/tools/flent-sizes/main.cpp
  ${PROJECT_SOURCE_DIR}/tools/flent-sizes/text_escape.cpp)
target_link_libraries(flent-sizes PRIVATE flent_sizes_host flent_warnings)
flent_static_runtime(flent-sizes)
target_compile_definitions(flent-sizes PRIVATE FLENT_VERSION="${PROJECT_VERSION}")
flent_runtime_output(flent-sizes)
if(TARGET flent_sizes)
  # The library is loaded at run time, not linked: build it along with the tool.
  add_dependencies(flent-sizes flent_sizes)
  flent_runtime_output(flent_sizes)
  target_compile_definitions(flent-sizes PRIVATE
    FLENT_SIZES_LIBRARY_NAME="$<TARGET_FILE_NAME:flent_sizes>")
endif()

add_executable(make-examples
  ${PROJECT_SOURCE_DIR}/tools/make-examples/main.cpp
  ${PROJECT_SOURCE_DIR}/tools/make-examples/examples.cpp)
target_include_directories(make-examples PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(make-examples PRIVATE flent_warnings)
flent_runtime_output(make-examples)
flent_static_runtime(make-examples)

if(FLENT_TESTS)
  # Stand-ins with the library's interface: one with all four exports that
  # answers from a file's raw bytes, and one that lacks an export.
  foreach(fake fake partial)
    add_library(flent_sizes_${fake} MODULE ${PROJECT_SOURCE_DIR}/tests/tools/fake_library.cpp)
    target_link_libraries(flent_sizes_${fake} PRIVATE flent_warnings)
    set_target_properties(flent_sizes_${fake} PROPERTIES PREFIX "")
    flent_runtime_output(flent_sizes_${fake})
    flent_static_runtime(flent_sizes_${fake})
  endforeach()
  target_compile_definitions(flent_sizes_partial PRIVATE FLENT_FAKE_WITHOUT_DATA_COPY)
endif()
