# SPDX-License-Identifier: Apache-2.0
# Fails unless a Windows DLL carries a version resource naming the product,
# the version and what the file is: its strings are stored as UTF-16LE.
#   cmake -DLIBRARY=<dll> -DVERSION=<x.y.z> -DDESCRIPTION=<text> -P check_version_resource.cmake
cmake_minimum_required(VERSION 3.25)

# The hex digits of `text` in UTF-16LE, as file(READ ... HEX) prints bytes.
function(utf16_hex text out)
  set(hex "")
  string(LENGTH "${text}" n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${text}" ${i} 1 c)
    string(HEX "${c}" h)
    string(APPEND hex "${h}00")
  endforeach()
  string(TOLOWER "${hex}" hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

file(READ "${LIBRARY}" bytes HEX)
if(NOT bytes MATCHES "bd04effe")  # VS_FIXEDFILEINFO signature 0xFEEF04BD
  message(FATAL_ERROR "${LIBRARY} has no VERSIONINFO resource")
endif()
foreach(pair "ProductName=flent" "ProductVersion=${VERSION}" "FileVersion=${VERSION}"
             "FileDescription=${DESCRIPTION}")
  string(REPLACE "=" ";" kv "${pair}")
  list(GET kv 0 key)
  list(GET kv 1 value)
  utf16_hex("${key}" key_hex)
  utf16_hex("${value}" value_hex)
  # The key, its terminator and padding to 32 bits, then the value.
  if(NOT bytes MATCHES "${key_hex}0000(0000)?${value_hex}0000")
    message(FATAL_ERROR "${LIBRARY}: no version string ${key} = '${value}'")
  endif()
endforeach()
message(STATUS "${LIBRARY}: version resource of flent ${VERSION}, '${DESCRIPTION}'")
