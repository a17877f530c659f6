# SPDX-License-Identifier: Apache-2.0
# Installs a Windows build into a scratch prefix and checks that the DLLs,
# their MinGW import libraries, the headers and the package files are there.
#   cmake -DBUILD=<flent build> -DWORK=<scratch dir> -P check_windows_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}")
endif()
foreach(file bin/flent.dll bin/flent_sizes.dll lib/libflent.dll.a lib/libflent_sizes.dll.a
             lib/libflent_engine.a lib/flent.def include/flent/flent_c.h include/flent/sizes_table.h
             include/flent/flent.h include/flent/engine/stream/flent_io.h
             lib/cmake/flent/flentConfig.cmake lib/cmake/flent/flentConfigVersion.cmake
             lib/pkgconfig/flent.pc)
  if(NOT EXISTS ${WORK}/${file})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()
message(STATUS "the Windows install holds the DLLs, import libraries and package files")
