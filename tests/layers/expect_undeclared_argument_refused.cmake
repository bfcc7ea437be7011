# Passes when each case target but "none" fails to build because a handler reads an argument its
# route does not declare, and "none" builds.
# Usage: cmake -DBUILD_DIR=<binary dir> -DCASES=<case;...> -P expect_undeclared_argument_refused.cmake

foreach(case IN LISTS CASES)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target undeclared_argument_${case}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(case STREQUAL "none")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "The route that reads only what it declares did not build:\n${output}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "The route that reads an undeclared argument (${case}) built.")
  elseif(NOT output MATCHES "no matching function for call to[^\n]*argument")
    message(FATAL_ERROR "The route that reads an undeclared argument (${case}) failed for another reason:\n${output}")
  endif()
endforeach()
