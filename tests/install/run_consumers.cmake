# SPDX-License-Identifier: Apache-2.0
# Installs the built project into a fresh prefix, runs the installed
# flent-sizes and flent with an empty environment (from the prefix and from a
# moved copy of it), checks the run paths of what is installed, and builds and
# runs small programs that use the libraries: through find_package (also
# installed, and run with an empty environment), through pkg-config (as a
# CMake project, and with the compiler command the README gives, run without
# LD_LIBRARY_PATH), and with add_subdirectory.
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

# Runs the installed tools of `root` with an empty environment (no
# LD_LIBRARY_PATH, no PATH): flent-sizes finds the sizes library from bin/ in
# lib/, and flent runs beside it.
find_program(ENV_PROGRAM env REQUIRED)
set(sample ${SOURCE}/examples/kind1.flent)
function(run_installed_tools root)
  run(${ENV_PROGRAM} -i ${root}/bin/flent-sizes ${sample})
  set(expected "${sample}: table 13, text \"rows=3 cols=4\" (13 bytes); data 0, \"\" (0 bytes)\n")
  if(NOT last_output STREQUAL expected)
    message(FATAL_ERROR "${root}/bin/flent-sizes printed:\n${last_output}expected:\n${expected}")
  endif()
  run(${ENV_PROGRAM} -i ${root}/bin/flent --version)
  if(NOT last_output STREQUAL "${version}\n")
    message(FATAL_ERROR "${root}/bin/flent --version printed:\n${last_output}expected:\n${version}")
  endif()
  run(${ENV_PROGRAM} -i ${root}/bin/flent check ${sample})
endfunction()
run_installed_tools(${prefix})

# flent's manual page and bash completion, where man and bash look for them.
foreach(doc share/man/man1/flent.1 share/bash-completion/completions/flent)
  if(NOT EXISTS ${prefix}/${doc})
    message(FATAL_ERROR "${doc} is not installed under ${prefix}")
  endif()
endforeach()

# Installed programs look for shared libraries in the prefix's library folder,
# named relative to their own place; nothing installed names the build tree.
file(GLOB tools ${prefix}/bin/*)
file(GLOB libraries ${prefix}/lib*/libflent*.so* ${prefix}/lib*/*/libflent*.so*)
if(NOT tools OR NOT libraries)
  message(FATAL_ERROR "no tools or no shared libraries under ${prefix}")
endif()
foreach(file IN LISTS tools libraries)
  unset(runpath)
  unset(rpath)
  file(READ_ELF ${file} RUNPATH runpath RPATH rpath)
  foreach(path IN LISTS runpath rpath)
    if(NOT path MATCHES "^\\$ORIGIN(/|$)")
      message(FATAL_ERROR "${file} has the run path '${path}', not one relative to $ORIGIN")
    endif()
  endforeach()
  if(file IN_LIST tools)
    get_filename_component(bin ${file} DIRECTORY)
    string(REPLACE "$ORIGIN" "${bin}" dir "${runpath}")
    if(NOT EXISTS ${dir}/libflent.so)
      message(FATAL_ERROR "${file} has the run path '${runpath}', where libflent.so is not")
    endif()
  endif()
endforeach()

# find_package, with nothing but the prefix to go by.
set(dir ${WORK}/find_package)
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/install/find_package -B ${dir} ${common}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${dir})
expect_output(${dir}/engine_user "${engine_line}")
expect_output(${dir}/c_user "${c_line}")
expect_output(${dir}/sizes_user "${sizes_line}")
# Installed, the programs find the shared libraries with an empty environment.
run(${CMAKE_COMMAND} --install ${dir} --prefix ${WORK}/app)
expect_output("${ENV_PROGRAM};-i;${WORK}/app/bin/c_user" "${c_line}")
expect_output("${ENV_PROGRAM};-i;${WORK}/app/bin/sizes_user" "${sizes_line}")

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

# The README's command for a C program and pkg-config, word for word but the
# compiler; the program then runs with an empty environment.
set(dir ${WORK}/pkg_config_cc)
file(MAKE_DIRECTORY ${dir})
file(COPY ${SOURCE}/tests/install/consumer/c_user.c DESTINATION ${dir})
run(sh -c "cd '${dir}' && '${CC}' c_user.c -o c_user $(pkg-config --cflags --libs flent) -Wl,-rpath,$(pkg-config --variable=libdir flent)")
run(${ENV_PROGRAM} -i ${dir}/c_user)
if(NOT last_output STREQUAL "${c_line}\n")
  message(FATAL_ERROR "${dir}/c_user printed:\n${last_output}expected:\n${c_line}")
endif()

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

# The prefix moved elsewhere: the tools still find what they need.
file(RENAME ${prefix} ${WORK}/moved)
run_installed_tools(${WORK}/moved)

message(STATUS "installed flent used through find_package, pkg-config and add_subdirectory")
