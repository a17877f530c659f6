# The shared library with the four sizes-table exports: libflent_sizes.so on
# Linux, flent_sizes.dll on 64-bit Windows. Its dynamic symbol table (export
# table) holds exactly those four names; everything else stays inside.
file(GLOB FLENT_SIZES_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/interface/*.cpp)
add_library(flent_sizes SHARED ${FLENT_SIZES_SOURCES})
target_include_directories(flent_sizes PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(flent_sizes PRIVATE flent_engine flent_warnings)
set_target_properties(flent_sizes PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)

if(WIN32)
  # flent_sizes.dll, not libflent_sizes.dll. The .def file names the exports;
  # nothing is exported automatically. libgcc, libstdc++ and winpthread are
  # linked in, so the DLL needs only the system's C runtime: host and library
  # then share that runtime's heap, and the host must be built by the same
  # toolchain so that both agree on std::string.
  set(FLENT_SIZES_DEF ${PROJECT_SOURCE_DIR}/interface/flent_sizes.def)
  set_target_properties(flent_sizes PROPERTIES PREFIX "" LINK_DEPENDS ${FLENT_SIZES_DEF})
  target_link_options(flent_sizes PRIVATE -static -Wl,--exclude-all-symbols
                      ${FLENT_SIZES_DEF})
else()
  # The host shares libstdc++ (and with it the heap) with the library, so the
  # default shared libstdc++ stays.
  set(FLENT_SIZES_MAP ${PROJECT_SOURCE_DIR}/interface/flent_sizes.map)
  target_compile_definitions(flent_sizes
                             PRIVATE "FLENT_SIZES_EXPORT=__attribute__((visibility(\"default\")))")
  set_target_properties(flent_sizes PROPERTIES LINK_DEPENDS ${FLENT_SIZES_MAP})
  target_link_options(flent_sizes PRIVATE -Wl,--version-script=${FLENT_SIZES_MAP}
                      -Wl,--no-undefined)
endif()
