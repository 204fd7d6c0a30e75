# Run after a test program is linked (cmake -P): asks the program for its
# test cases and writes one ctest test per test suite into CTEST_FILE.
#
# A suite's cases share one process, as GoogleTest runs them anyway; a
# process of its own for every case would cost more than most cases do
# (a sanitized program takes half a second of CPU to start and end).
#
# Variables: PROGRAM (the test program), CTEST_FILE (written), LABEL (may be
# empty).

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc
                TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}):\n${errors}${listing}")
endif()

# The listing: a suite's line ("Suite." or "Prefix/Suite.  # TypeParam = ..."),
# then its cases indented by two spaces. A suite counts when at least one of its
# cases would run without --gtest_also_run_disabled_tests.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
if(NOT suites)
  message(FATAL_ERROR "${PROGRAM} lists no test that would run")
endif()

set(script "")
foreach(suite IN LISTS suites)
  string(APPEND script
    "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
  if(LABEL)
    string(APPEND script "set_tests_properties([==[${suite}]==] PROPERTIES LABELS ${LABEL})\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
