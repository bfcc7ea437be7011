# Passes only when the thread-safety pass refuses a fixture and prints the expected finding; with
# ONLY, the pass is given that path to read alone.
# Usage: cmake -DPYTHON=<python3> -DCHECK=<check_thread_safety.py> -DFIXTURE=<dir> -DCASE=<name>
#              -DEXPECTED=<text> [-DONLY=<path>] -P expect_thread_refusal.cmake

execute_process(
  COMMAND "${PYTHON}" "${CHECK}" --compile-commands "${FIXTURE}/${CASE}.json" ${ONLY}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "The pass ended with ${status}, not with a refusal.")
endif()
string(FIND "${output}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The pass did not report: ${EXPECTED}")
endif()
