# Run by ctest before the tests: lists the suites of a test program and writes one test per suite,
# named "Suite.*", that runs the suite's tests in one process.
# Variables: PROGRAM, WORKING_DIRECTORY, LABEL, OUTPUT (the file of tests written).
execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT 60
  OUTPUT_VARIABLE listed
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} did not list its tests (${result}):\n${listed}${errors}")
endif()

# A suite's line starts at the line's start and ends its name with a dot; a typed suite's line
# goes on with a comment. The tests' lines are indented.
string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\." suites "${listed}")
set(written "")
foreach(suite IN LISTS suites)
  string(STRIP "${suite}" suite)
  string(REGEX REPLACE "\\.$" "" suite "${suite}")
  string(APPEND written
    "add_test([==[${suite}.*]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " ENVIRONMENT TZ=Europe/Berlin LABELS ${LABEL})\n")
endforeach()
if(written STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} listed no suite:\n${listed}")
endif()
file(WRITE "${OUTPUT}" "${written}")
