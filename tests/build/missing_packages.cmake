# SPDX-License-Identifier: Apache-2.0
# Configures the project with packages hidden from find_package and checks
# that the configuration stops with one line per missing package, naming its
# Debian package and the option that does without it, and with no CMake trace;
# and that turning the options off needs none of them.
#   cmake -DSOURCE=<flent source> -DWORK=<scratch dir> -DGENERATOR=<generator>
#         -DCC=<c compiler> -DCXX=<c++ compiler> -P missing_packages.cmake
cmake_minimum_required(VERSION 3.25)

set(tools "-DFLENT_BUILD_TOOLS=OFF")
set(tests "-DFLENT_BUILD_TESTS=OFF")

# Per case: the packages hidden, extra options, and the lines expected (none:
# the configuration must succeed).
set(cases cli11 json gtest python pkg_config two tools_and_tests_off)
set(cli11_hide CLI11)
set(cli11_lines "CLI11 2 (for the flent command) is missing: apt-get install libcli11-dev, or configure with ${tools}")
set(json_hide nlohmann_json)
set(json_lines "nlohmann-json 3 (for the tools) is missing: apt-get install nlohmann-json3-dev, or configure with ${tools}")
set(gtest_hide GTest)
set(gtest_lines "GoogleTest (for the tests) is missing: apt-get install libgtest-dev, or configure with ${tests}")
set(python_hide Python3)
set(python_lines "Python 3 (for the tests) is missing: apt-get install python3, or configure with ${tests}")
set(pkg_config_hide PkgConfig)
set(pkg_config_lines "pkg-config (for the install tests) is missing: apt-get install pkg-config, or configure with ${tests}")
# Everything missing is named in one go.
set(two_hide CLI11 GTest)
set(two_lines ${cli11_lines} ${gtest_lines})
set(tools_and_tests_off_hide CLI11 nlohmann_json GTest Python3 PkgConfig)
set(tools_and_tests_off_options ${tools} ${tests})
set(tools_and_tests_off_lines)

set(failures "")
foreach(case IN LISTS cases)
  set(dir ${WORK}/${case})
  file(REMOVE_RECURSE ${dir})
  set(args -S ${SOURCE} -B ${dir} -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC}
           -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Debug ${${case}_options})
  foreach(package IN LISTS ${case}_hide)
    list(APPEND args -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  file(REMOVE_RECURSE ${dir})

  set(problems "")
  if(NOT ${case}_lines)
    if(NOT rc EQUAL 0)
      string(APPEND problems "  the configuration failed (${rc})\n")
    endif()
  else()
    if(rc EQUAL 0)
      string(APPEND problems "  the configuration succeeded\n")
    endif()
    foreach(line IN LISTS ${case}_lines)
      string(FIND "${out}" "\n   flent: ${line}\n" at)
      if(at LESS 0)
        string(APPEND problems "  no line \"flent: ${line}\"\n")
      endif()
    endforeach()
    # Nothing else is named missing.
    string(REGEX MATCHALL "flent: [^\n]* is missing" named "${out}")
    list(LENGTH named n_named)
    list(LENGTH ${case}_lines n_expected)
    if(NOT n_named EQUAL n_expected)
      string(APPEND problems "  ${n_named} packages named missing, expected ${n_expected}\n")
    endif()
    foreach(trace "Call Stack" "Could not find" "find_package")
      string(FIND "${out}" "${trace}" at)
      if(at GREATER_EQUAL 0)
        string(APPEND problems "  the output holds \"${trace}\"\n")
      endif()
    endforeach()
  endif()
  if(problems)
    string(APPEND failures "${case} (hidden: ${${case}_hide}):\n${problems}output:\n${out}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH cases n)
message(STATUS "${n} configurations with hidden packages stopped, or not, as they should")
