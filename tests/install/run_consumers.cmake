# SPDX-License-Identifier: Apache-2.0
# Installs the built project into a fresh prefix, runs the installed
# flent-sizes and flent, and builds and runs three small projects that use the
# libraries: one through find_package, one through pkg-config, and one that
# adds the source tree with add_subdirectory.
#   cmake -DSOURCE=<flent source> -DBUILD=<flent build> -DWORK=<scratch dir>
#         -DGENERATOR=<generator> -DCC=<c compiler> -DCXX=<c++ compiler>
#         -P run_consumers.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# Runs `program` and checks that its output is `expected`.
function(expect_output program expected)
  run(${program})
  if(NOT last_output STREQUAL "${expected}\n")
    message(FATAL_ERROR "${program} printed:\n${last_output}\nexpected:\n${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

file(STRINGS ${SOURCE}/include/flent/flent_c.h version_lines
     REGEX "^#define FLENT_C_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "[^0-9]*([0-9]+)[^0-9]+([0-9]+)[^0-9]+([0-9]+).*" "\\1.\\2.\\3" version
       "${version_lines}")
set(engine_line "engine: root 7, text hi")
set(c_line "c: version ${version}, root 7, text hi")
set(sizes_line "sizes: table -2, text \"\", data 0")

# The C interface's SONAME names the minor release while the major is 0.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${version}")
if(CMAKE_MATCH_1 STREQUAL "0")
  set(soname libflent.so.0.${CMAKE_MATCH_2})
else()
  set(soname libflent.so.${CMAKE_MATCH_1})
endif()
file(GLOB c_library ${prefix}/lib*/libflent.so.${version})
if(NOT c_library)
  message(FATAL_ERROR "no libflent.so.${version} installed under ${prefix}")
endif()
find_program(OBJDUMP NAMES objdump)
if(OBJDUMP)
  run(${OBJDUMP} -p ${c_library})
  if(NOT last_output MATCHES "SONAME +${soname}\n")
    message(FATAL_ERROR "${c_library} does not have the SONAME ${soname}:\n${last_output}")
  endif()
endif()
get_filename_component(c_library_dir ${c_library} DIRECTORY)
if(NOT EXISTS ${c_library_dir}/${soname})
  message(FATAL_ERROR "the install has no ${soname} link beside ${c_library}")
endif()

set(common -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
           -DCMAKE_BUILD_TYPE=Debug)

# The installed tool finds the installed sizes library from bin/ in lib/.
set(sample ${SOURCE}/examples/kind1.flent)
run(${prefix}/bin/flent-sizes ${sample})
set(expected "${sample}: table 13, text \"rows=3 cols=4\" (13 bytes); data 0, \"\" (0 bytes)\n")
if(NOT last_output STREQUAL expected)
  message(FATAL_ERROR "the installed flent-sizes printed:\n${last_output}expected:\n${expected}")
endif()
# The flent command is installed beside it and runs from the prefix.
run(${prefix}/bin/flent --version)
if(NOT last_output STREQUAL "${version}\n")
  message(FATAL_ERROR "the installed flent --version printed:\n${last_output}expected:\n${version}")
endif()

# find_package, with nothing but the prefix to go by.
set(dir ${WORK}/find_package)
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/install/find_package -B ${dir} ${common}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${dir})
expect_output(${dir}/engine_user "${engine_line}")
expect_output(${dir}/c_user "${c_line}")
expect_output(${dir}/sizes_user "${sizes_line}")

# pkg-config, told only where flent.pc is.
file(GLOB_RECURSE pc_files ${prefix}/flent.pc)
list(LENGTH pc_files n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one flent.pc under ${prefix}, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
set(dir ${WORK}/pkg_config)
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/install/pkg_config -B ${dir} ${common})
run(${CMAKE_COMMAND} --build ${dir})
expect_output(${dir}/c_user "${c_line}")

# add_subdirectory: flent's outputs stay below its own binary directory.
set(dir ${WORK}/add_subdirectory)
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/install/add_subdirectory -B ${dir} ${common}
    -DFLENT_SOURCE_DIR=${SOURCE})
run(${CMAKE_COMMAND} --build ${dir} --parallel)
expect_output(${dir}/engine_user "${engine_line}")
expect_output(${dir}/c_user "${c_line}")
file(GLOB stray ${dir}/*flent*.so* ${dir}/*.a)
if(stray)
  message(FATAL_ERROR "flent put files into the parent's build directory: ${stray}")
endif()

message(STATUS "installed flent used through find_package, pkg-config and add_subdirectory")
