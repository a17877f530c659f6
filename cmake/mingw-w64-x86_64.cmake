# SPDX-License-Identifier: Apache-2.0
# Cross build for 64-bit Windows with the MinGW-w64 POSIX-thread toolchain.
# Test executables run under Wine, which ctest starts as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FLENT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FLENT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FLENT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FLENT_MINGW_PREFIX}-windres)
# The -posix suffix hides the tool prefix from CMake's guess; name the
# binutils explicitly.
set(CMAKE_AR ${FLENT_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${FLENT_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${FLENT_MINGW_PREFIX}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${FLENT_MINGW_PREFIX}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${FLENT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(FLENT_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FLENT_WINE})
