# Run by ctest before the tests (see vn2_add_gtest): lists the tests of a GoogleTest program and
# writes one CTest test per test suite to CTEST_FILE. Each runs the suite's tests one after the
# other in one process (--gtest_filter=SUITE.*), so a program's start (for the window tests the
# toolkit's, which costs more than most tests) is paid once per suite, not once per test, while
# suites still run side by side.
#
# TEST_EXECUTABLE  the program; TEST_EXECUTOR  what runs it (the display launcher) or empty
# TEST_PREFIX      goes before each suite's name (the program's name and a dot: suites of one
#                  name in two programs stay apart)
# TEST_PROPERTIES  properties of every suite (a list of name value ...), without TIMEOUT
# CASE_TIMEOUT     seconds allowed per test; a suite gets this many per test it runs
# CTEST_FILE       the file to write
execute_process(
  COMMAND ${TEST_EXECUTOR} "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

# "Suite." lines (a typed suite adds "  # TypeParam = ..."), each followed by "  Test" lines
# (a parameterised test adds "  # GetParam() = ...").
set(suites "")
set(suite "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(enabled_${suite} 0)
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
    endif()
  endif()
endforeach()

set(shared_properties "")
foreach(word IN LISTS TEST_PROPERTIES)
  string(APPEND shared_properties " [==[${word}]==]")
endforeach()
set(content "")
foreach(suite IN LISTS suites)
  set(command "")
  foreach(word IN LISTS TEST_EXECUTOR ITEMS "${TEST_EXECUTABLE}" "--gtest_filter=${suite}.*")
    string(APPEND command " [==[${word}]==]")
  endforeach()
  string(APPEND content "add_test([==[${TEST_PREFIX}${suite}]==]${command})\n")
  set(properties "${shared_properties}")
  if(enabled_${suite} EQUAL 0)
    string(APPEND properties " DISABLED TRUE")
  else()
    math(EXPR timeout "${CASE_TIMEOUT} * ${enabled_${suite}}")
    # A suite whose tests passed but some skipped exits with 77 (vn2test::ExitCode): shown as
    # skipped, not as passed.
    string(APPEND properties " TIMEOUT ${timeout} SKIP_RETURN_CODE 77")
  endif()
  string(APPEND content "set_tests_properties([==[${TEST_PREFIX}${suite}]==] PROPERTIES${properties})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
