# Passes only when the include check (or the batch check) refuses a fixture and names what it
# refused, and, with UNEXPECTED, does not print that text.
# Usage: cmake -DPYTHON=<python3> -DCHECK=<check_includes.py|check_batches.py> -DFIXTURE=<dir> -DCASE=<name>
#              -DEXPECTED=<line> [-DUNEXPECTED=<text>] -P expect_refusal.cmake

execute_process(
  COMMAND "${PYTHON}" "${CHECK}" --source-dir "${FIXTURE}" --compile-commands "${FIXTURE}/${CASE}.json"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "The check ended with ${status}, not with a refusal.")
endif()
string(FIND "${output}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The check did not name: ${EXPECTED}")
endif()
if(DEFINED UNEXPECTED)
  string(FIND "${output}" "${UNEXPECTED}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The check printed: ${UNEXPECTED}")
  endif()
endif()
