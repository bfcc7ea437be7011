# Passes when each case target but "none" fails to build, refused by the check of the record it
# names, and "none" builds.
# Usage: cmake -DBUILD_DIR=<binary dir> -DCASES=<case|record;...> -P expect_member_left_out_refused.cmake

foreach(entry IN LISTS CASES)
  string(REPLACE "|" ";" fields "${entry}")
  list(POP_FRONT fields case record)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target member_left_out_${case}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(case STREQUAL "none")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "The settings with every member in its table did not build:\n${output}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "The settings with a member left out of its table (${case}) built.")
  elseif(NOT output MATCHES "must name every member of ${record} once")
    message(FATAL_ERROR "The settings with a member left out (${case}) failed for another reason:\n${output}")
  endif()
endforeach()
