# SPDX-License-Identifier: Apache-2.0
# Fails unless every source, header, CMake, script and linker file of the
# tree states its licence in its first lines (after a #! line, if any):
#   SPDX-License-Identifier: Apache-2.0
#   cmake -DSOURCE=<flent source> -P check_spdx.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE files RELATIVE ${SOURCE} LIST_DIRECTORIES false
     ${SOURCE}/*.h ${SOURCE}/*.c ${SOURCE}/*.cpp ${SOURCE}/*.cmake ${SOURCE}/*.in
     ${SOURCE}/*.sh ${SOURCE}/*.py ${SOURCE}/*.map ${SOURCE}/*.def
     ${SOURCE}/CMakeLists.txt ${SOURCE}/.ci/*)
# tests/spdx/unstamped holds a file without the line on purpose.
list(FILTER files EXCLUDE REGEX "^(build|out|\\.git|tests/spdx/unstamped)/")
set(missing)
foreach(file IN LISTS files)
  file(STRINGS ${SOURCE}/${file} head LIMIT_COUNT 2)
  if(NOT head MATCHES "SPDX-License-Identifier: Apache-2\\.0")
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "files without the SPDX line:\n  ${text}")
endif()
list(LENGTH files n)
message(STATUS "all ${n} files carry the SPDX line")
