# SPDX-License-Identifier: Apache-2.0
# Fails unless a shared library exports exactly the names expected, under
# their plain names: by default the four sizes-table functions.
#   cmake -DTOOL=<nm | objdump> -DFORMAT=<elf | pe> -DLIBRARY=<file>
#         [-DEXPECTED=name,name,...] -P check_exports.cmake
# elf: the defined dynamic symbols as `nm -D --defined-only` lists them.
# pe: the export table as `objdump -p` prints it; every entry of its address
# table must also carry one of the names, so nothing is exported by ordinal
# alone.
cmake_minimum_required(VERSION 3.25)
if(DEFINED EXPECTED)
  string(REPLACE "," ";" expected "${EXPECTED}")
  list(SORT expected)
else()
  set(expected GetSizesTable GetSizesTableData GetSizesTableDataLength GetSizesTableLength)
endif()

if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "library not found: ${LIBRARY}")
endif()
if(FORMAT STREQUAL "elf")
  set(args -D --defined-only "${LIBRARY}")
elseif(FORMAT STREQUAL "pe")
  set(args -p "${LIBRARY}")
else()
  message(FATAL_ERROR "FORMAT must be elf or pe, not '${FORMAT}'")
endif()
execute_process(COMMAND "${TOOL}" ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} failed (${rc}): ${err}")
endif()

string(REPLACE ";" "\\;" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(found)
set(address_count 0)
set(section none)
foreach(line IN LISTS lines)
  if(FORMAT STREQUAL "elf")
    # "<address> <type> <name>", a versioned name as name@@VERSION
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "unexpected nm line: '${line}'")
    endif()
  else()
    if(line MATCHES "^Export Address Table -- ")
      set(section addresses)
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(section names)
    elseif(line STREQUAL "")
      set(section none)
    elseif(section STREQUAL "addresses" AND line MATCHES "^\t\\[ *[0-9]+\\] ")
      math(EXPR address_count "${address_count} + 1")
    elseif(section STREQUAL "names" AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()

list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported names of ${LIBRARY}:\n  ${found}\nexpected exactly:\n  ${expected}")
endif()
if(FORMAT STREQUAL "pe")
  list(LENGTH expected want)
  if(NOT address_count EQUAL want)
    message(FATAL_ERROR "${LIBRARY} exports ${address_count} entries, expected ${want}")
  endif()
endif()
message(STATUS "${LIBRARY} exports exactly: ${found}")
