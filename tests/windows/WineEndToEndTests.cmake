# Read by ctest in the Windows build tree, each time it runs: lists the cases
# of the natively built end-to-end binary and adds each as a test of its own,
# so that a failure under wine names its case. The binary starts the Windows
# programs under wine itself. Set by the file that includes this one:
#   E2E_BINARY       the native end-to-end test binary
#   E2E_DIRECTORY    the folder that its cases run in
#   E2E_ENVIRONMENT  what each case runs with: the Windows programs, the wine prefix
#   E2E_PROPERTIES   further test properties (fixture, timeout)
# A binary that is not there or cannot list its cases gives one failing
# test, e2e.listing, in place of the cases.
set(listed 1)
if(EXISTS "${E2E_BINARY}")
  execute_process(COMMAND "${E2E_BINARY}" --gtest_list_tests
    WORKING_DIRECTORY "${E2E_DIRECTORY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 60)
endif()
if(NOT listed EQUAL 0)
  add_test(e2e.listing "${E2E_BINARY}" --gtest_list_tests)
  set_tests_properties(e2e.listing PROPERTIES WORKING_DIRECTORY "${E2E_DIRECTORY}")
  return()
endif()

# A suite line is "Suite." and a case line "  Case", either of them perhaps
# followed by a "# TypeParam = ..." or "# GetParam() = ..." comment.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([^ #]+)")
    set(case "${suite}.${CMAKE_MATCH_1}")
    add_test("e2e.${case}" "${E2E_BINARY}" "--gtest_filter=${case}" --gtest_also_run_disabled_tests)
    set_tests_properties("e2e.${case}" PROPERTIES
      WORKING_DIRECTORY "${E2E_DIRECTORY}"
      ENVIRONMENT "${E2E_ENVIRONMENT}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      ${E2E_PROPERTIES})
    if(case MATCHES "(^|\\.|/)DISABLED_")
      set_tests_properties("e2e.${case}" PROPERTIES DISABLED TRUE)
    endif()
  endif()
endforeach()
