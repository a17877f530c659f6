# The sample generator make-examples.
#
# Programs go to the top of the build tree, where the test executables that
# run them are too.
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

add_executable(make-examples
  ${PROJECT_SOURCE_DIR}/tools/make-examples/main.cpp
  ${PROJECT_SOURCE_DIR}/tools/make-examples/examples.cpp)
target_include_directories(make-examples PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(make-examples PRIVATE flent_warnings)
flent_runtime_output(make-examples)
flent_static_runtime(make-examples)
