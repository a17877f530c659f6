# SPDX-License-Identifier: Apache-2.0
# The libFuzzer targets: flent_read_stream_fuzz for the stream reader and
# flent_round_trip_fuzz for the writer (what the reader made of an input,
# written back and read again). They need
# clang; the engine is built a second time for it with coverage
# instrumentation and AddressSanitizer + UndefinedBehaviorSanitizer, so the
# other targets stay as they are. That copy leaves the engine's warnings to
# the regular builds. Run it as the README's "Fuzzing" section says.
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

add_executable(flent_read_stream_fuzz ${PROJECT_SOURCE_DIR}/fuzz/read_stream_fuzz.cpp
                                      ${PROJECT_SOURCE_DIR}/fuzz/read_stream_harness.cpp)
target_compile_options(flent_read_stream_fuzz PRIVATE -O1 -g -fsanitize=fuzzer
                                                      ${FLENT_FUZZ_SANITIZERS})
target_link_options(flent_read_stream_fuzz PRIVATE -fsanitize=fuzzer ${FLENT_FUZZ_SANITIZERS})
target_link_libraries(flent_read_stream_fuzz PRIVATE flent_engine_fuzz flent_warnings)

add_executable(flent_round_trip_fuzz ${PROJECT_SOURCE_DIR}/fuzz/round_trip_fuzz.cpp
                                     ${PROJECT_SOURCE_DIR}/fuzz/round_trip_harness.cpp
                                     ${PROJECT_SOURCE_DIR}/fuzz/read_stream_harness.cpp)
target_compile_options(flent_round_trip_fuzz PRIVATE -O1 -g -fsanitize=fuzzer
                                                     ${FLENT_FUZZ_SANITIZERS})
target_link_options(flent_round_trip_fuzz PRIVATE -fsanitize=fuzzer ${FLENT_FUZZ_SANITIZERS})
target_link_libraries(flent_round_trip_fuzz PRIVATE flent_engine_fuzz flent_warnings)
