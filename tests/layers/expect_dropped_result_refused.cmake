# Passes when each case target but "none" fails to build for an unread result, and "none" builds.
# Usage: cmake -DBUILD_DIR=<binary dir> -DCASES=<case;...> -P expect_dropped_result_refused.cmake

foreach(case IN LISTS CASES)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target dropped_result_${case}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(case STREQUAL "none")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "The unit that reads every result did not build:\n${output}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "The unit that drops a result (${case}) built.")
  elseif(NOT output MATCHES "unused-result")
    message(FATAL_ERROR "The unit that drops a result (${case}) failed for another reason:\n${output}")
  endif()
endforeach()
