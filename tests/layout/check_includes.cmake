# SPDX-License-Identifier: Apache-2.0
# Runs scripts/check-includes.sh over ROOT and compares its exit status and
# its output, line for line, with EXPECT_STATUS and EXPECT_FILE (when given).
execute_process(COMMAND bash ${SCRIPT} ${ROOT} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL EXPECT_STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECT_STATUS}")
endif()
if(DEFINED EXPECT_FILE)
  file(READ ${EXPECT_FILE} expected)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "output differs from ${EXPECT_FILE}")
  endif()
endif()
