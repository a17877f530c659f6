# SPDX-License-Identifier: Apache-2.0
# The cross-built flent under Wine, on the committed samples: check reports
# every sample as the native build does, and convert to another variant and
# back reproduces each sample byte for byte.
#   cmake -DWINE=wine -DFLENT=flent.exe -DEXAMPLES=dir -DWORK=dir -P flent_smoke.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Sample and the layout variant it is written in.
set(samples data-only:0 kind1:0 kind7:0 variant1:1 variant2:2)

function(run_flent expected_status)
  execute_process(COMMAND ${WINE} ${FLENT} ${ARGN} WORKING_DIRECTORY ${EXAMPLES}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  set(flent_out "${out}" PARENT_SCOPE)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "flent ${ARGN}: status ${status}, expected ${expected_status}\n${out}${err}")
  endif()
endfunction()

run_flent(1 check data-only.flent kind1.flent kind7.flent truncated.flent variant1.flent
          variant2.flent)
set(expected "data-only.flent: no diagnostics
kind1.flent: no diagnostics
kind7.flent: no diagnostics
truncated.flent: 16 14 971 2: text cut short in its last partial chunk
truncated.flent: 1 diagnostic, highest severity 16
variant1.flent: no diagnostics
variant2.flent: no diagnostics
")
if(NOT flent_out STREQUAL expected)
  message(FATAL_ERROR "flent check printed:\n${flent_out}\nexpected:\n${expected}")
endif()

foreach(entry ${samples})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 own)
  file(SHA256 ${EXAMPLES}/${name}.flent original)
  # One other variant per sample, so that every variant is written twice
  # and each Wine start (a few seconds) counts.
  math(EXPR variant "(${own} + 1) % 3")
  run_flent(0 convert ${name}.flent -o ${WORK}/${name}.v${variant} --variant ${variant})
  run_flent(0 convert ${WORK}/${name}.v${variant} -o ${WORK}/${name}.back --variant ${own})
  file(SHA256 ${WORK}/${name}.back back)
  if(NOT back STREQUAL original)
    message(FATAL_ERROR "${name}: variant ${variant} and back differs from the sample")
  endif()
endforeach()
message(STATUS "flent under Wine: check and convert agree on every sample")
