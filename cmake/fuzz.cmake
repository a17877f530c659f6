# SPDX-License-Identifier: Apache-2.0
# The libFuzzer targets: flent_read_stream_fuzz (the stream reader),
# flent_round_trip_fuzz (the writer: what the reader made of an input, written
# back and read again), flent_distinct_list_fuzz (a distinct list's decisions
# against the plain rule), flent_query_read_fuzz (the exports' query read
# against the full read) and flent_exports_fuzz (the four exports as a host
# calls them). They need clang; the engine is built a second time for them with coverage
# instrumentation and AddressSanitizer + UndefinedBehaviorSanitizer, so the
# other targets stay as they are. That copy leaves the engine's warnings to
# the regular builds. Run them as the README's "Fuzzing" section says.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "FLENT_FUZZ needs clang++ (libFuzzer); configure with "
                      "-DCMAKE_CXX_COMPILER=clang++ or the preset \"fuzz\"")
endif()

set(FLENT_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)

add_library(flent_engine_fuzz STATIC ${FLENT_ENGINE_SOURCES})
target_include_directories(flent_engine_fuzz PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(flent_engine_fuzz PUBLIC FLENT_ALLOC_HOOKS=1)
target_compile_options(flent_engine_fuzz PRIVATE -O1 -g -fsanitize=fuzzer-no-link
                                                 ${FLENT_FUZZ_SANITIZERS})

# flent_<name>_fuzz from fuzz/<name>_fuzz.cpp and the harness sources given.
function(flent_add_fuzzer name)
  set(exe flent_${name}_fuzz)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/fuzz/)
  add_executable(${exe} ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${ARGN})
  target_compile_options(${exe} PRIVATE -O1 -g -fsanitize=fuzzer ${FLENT_FUZZ_SANITIZERS})
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer ${FLENT_FUZZ_SANITIZERS})
  target_link_libraries(${exe} PRIVATE flent_engine_fuzz flent_warnings)
endfunction()

flent_add_fuzzer(read_stream read_stream_harness.cpp)
flent_add_fuzzer(round_trip round_trip_harness.cpp read_stream_harness.cpp)
flent_add_fuzzer(distinct_list distinct_list_harness.cpp)
flent_add_fuzzer(query_read query_read_harness.cpp read_stream_harness.cpp)
flent_add_fuzzer(exports exports_harness.cpp ../interface/sizes_exports.cpp)
flent_add_fuzzer(stream_reader stream_reader_harness.cpp read_stream_harness.cpp
                 ../tests/block_reader_oracle_helpers.cpp)
target_include_directories(flent_exports_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/include)
