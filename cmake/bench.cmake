# SPDX-License-Identifier: Apache-2.0
# The benchmarks (FLENT_BENCH, preset "bench"): flent-bench, the driver that
# times every measurement against its baseline in one run, and
# flent-micro-bench on Google Benchmark when that is installed. msgpack-cxx is
# the peer; without it the MessagePack rows are left out. Linux only: the heap
# counters wrap the C library's allocator at link time.
include(CheckIncludeFileCXX)
check_include_file_cxx(msgpack.hpp FLENT_HAVE_MSGPACK)

add_library(flent_bench_common STATIC
  ${PROJECT_SOURCE_DIR}/bench/doc_gen.cpp
  ${PROJECT_SOURCE_DIR}/bench/msgpack_gen.cpp
  ${PROJECT_SOURCE_DIR}/bench/flent_ops.cpp)
target_include_directories(flent_bench_common PUBLIC ${PROJECT_SOURCE_DIR}
                                                     ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(flent_bench_common PUBLIC flent_engine flent_sizes PRIVATE flent_warnings)
if(FLENT_HAVE_MSGPACK)
  # Header-only use; the Boost parts of msgpack-cxx are not needed.
  target_compile_definitions(flent_bench_common PUBLIC FLENT_BENCH_MSGPACK MSGPACK_NO_BOOST)
else()
  message(STATUS "msgpack-cxx not found (libmsgpack-cxx-dev): the benchmarks leave out the MessagePack peer")
endif()

add_executable(flent-bench ${PROJECT_SOURCE_DIR}/bench/bench_driver.cpp
                           ${PROJECT_SOURCE_DIR}/bench/heap_count.cpp)
target_link_libraries(flent-bench PRIVATE flent_bench_common flent_warnings)
target_link_options(flent-bench PRIVATE -Wl,--wrap=malloc -Wl,--wrap=calloc
                    -Wl,--wrap=realloc -Wl,--wrap=free)

find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(flent-micro-bench ${PROJECT_SOURCE_DIR}/bench/micro_bench.cpp)
  target_link_libraries(flent-micro-bench PRIVATE flent_bench_common benchmark::benchmark
                        flent_warnings)
else()
  message(STATUS "Google Benchmark not found (libbenchmark-dev): flent-micro-bench is not built")
endif()

# flent-query-bench: the tag-40 series and the exports against a full build.
add_executable(flent-query-bench ${PROJECT_SOURCE_DIR}/bench/query_bench.cpp)
target_link_libraries(flent-query-bench PRIVATE flent_bench_common flent_warnings)
