# Passes only when the page's module check refuses a fixture and names what it refused.
# Usage: cmake -DNODE=<node> -DCHECK=<check_page_modules.cjs> -DFIXTURE=<dir> -DEXPECTED=<line>
#              -P expect_page_refusal.cmake

execute_process(
  COMMAND "${NODE}" "${CHECK}" "${FIXTURE}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "The check ended with ${status}, not with a refusal.")
endif()
string(FIND "${output}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The check did not name: ${EXPECTED}")
endif()
