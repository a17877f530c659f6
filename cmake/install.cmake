# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts in place, and the files that let another
# project find it: flentConfig.cmake and flentConfigVersion.cmake for
# find_package(flent), flent.pc for pkg-config.
#
#   include/flent/            sizes_table.h, flent_c.h and the <flent/...> headers
#   include/flent/engine/     the engine's own headers, by folder
#   lib/                      libflent_engine.a, libflent_sizes.so*, libflent.so*
#                             (Windows: the import libraries lib*.dll.a and
#                             flent.def, from which MSVC makes its own)
#   bin/                      the DLLs on Windows; flent, flent-sizes, make-examples
#   share/man/man1/flent.1    flent's manual page
#   share/bash-completion/completions/flent   its bash completion
#   lib/cmake/flent/          the CMake package
#   lib/pkgconfig/flent.pc    the C interface for pkg-config
include(CMakePackageConfigHelpers)

set(FLENT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/flent)

install(TARGETS flent_engine flent_sizes flent_c
  EXPORT flentTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/flent
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
foreach(header ${FLENT_ENGINE_HEADERS})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
  get_filename_component(dir ${rel} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/flent/engine/${dir})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/flent)

# MSVC builds its own import library from the list of exports:
#   lib /def:flent.def /machine:x64 /out:flent.lib
if(WIN32)
  install(FILES ${FLENT_C_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME flent.def)
endif()

if(FLENT_BUILD_TOOLS)
  set(FLENT_INSTALLED_TOOLS flent flent-sizes make-examples)
  install(TARGETS ${FLENT_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # flent's manual page and bash completion (checked against its --help by
  # the tools tests).
  install(FILES ${PROJECT_SOURCE_DIR}/tools/flent/doc/flent.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/flent/doc/flent.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME flent)
  # Installed programs look for shared libraries in the prefix's own library
  # folder, wherever the prefix is moved, and never in this build tree: no
  # LD_LIBRARY_PATH is needed to run them. (flent-sizes loads the sizes-table
  # library by a path of its own, from the same folder.) A CMAKE_INSTALL_RPATH
  # given on the command line wins.
  if(NOT WIN32 AND NOT DEFINED CMAKE_INSTALL_RPATH)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
      set(rpath "${CMAKE_INSTALL_LIBDIR}")
    else()
      file(RELATIVE_PATH rel /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
      if(APPLE)
        set(rpath "@loader_path/${rel}")
      else()
        set(rpath "$ORIGIN/${rel}")
      endif()
    endif()
    set_target_properties(${FLENT_INSTALLED_TOOLS} PROPERTIES INSTALL_RPATH "${rpath}")
  endif()
endif()

install(EXPORT flentTargets NAMESPACE flent:: DESTINATION ${FLENT_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/flentConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/flentConfig.cmake INSTALL_DESTINATION ${FLENT_CMAKE_DIR})
# 0.x releases make no promise across minor versions.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/flentConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/flentConfig.cmake
              ${PROJECT_BINARY_DIR}/package/flentConfigVersion.cmake
        DESTINATION ${FLENT_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so the installed tree can
# be moved; absolute install directories are kept as they are.
file(RELATIVE_PATH FLENT_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" FLENT_PC_PREFIX "${FLENT_PC_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(FLENT_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(FLENT_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/flent.pc.in
               ${PROJECT_BINARY_DIR}/package/flent.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/flent.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
