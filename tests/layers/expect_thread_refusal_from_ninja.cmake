# Passes only when the thread-safety pass, told by ninja's record which files each unit read,
# refuses a unit that reads an annotated lock through another header and passes over one that reads
# none; and when an object is older than what it read, asks the preprocessor instead. The refused
# unit is read in one batch with held.cpp, which defines main as well: the finding must still be
# said of its own unit, and held.cpp pass.
# Usage: cmake -DPYTHON=<python3> -DCHECK=<check_thread_safety.py> -DNINJA=<ninja> -DCXX=<compiler>
#              -DFIXTURE=<dir> -DSOURCE_DIR=<top of the tree> -DWORK=<scratch dir>
#              -P expect_thread_refusal_from_ninja.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${FIXTURE}/indirect.cpp" "${FIXTURE}/tally.h" "${FIXTURE}/plain.cpp" "${FIXTURE}/held.cpp"
     DESTINATION "${WORK}")

set(flags "-std=c++20 -I${SOURCE_DIR}")
file(WRITE "${WORK}/build.ninja" "rule cxx
  command = ${CXX} ${flags} -MD -MF $out.d -o $out -c $in
  depfile = $out.d
  deps = gcc
build indirect.o: cxx ${WORK}/indirect.cpp
build plain.o: cxx ${WORK}/plain.cpp
build held.o: cxx ${WORK}/held.cpp
")
file(WRITE "${WORK}/compile_commands.json" "[
  {\"directory\": \"${WORK}\", \"command\": \"${CXX} ${flags} -o indirect.o -c ${WORK}/indirect.cpp\",
   \"file\": \"${WORK}/indirect.cpp\"},
  {\"directory\": \"${WORK}\", \"command\": \"${CXX} ${flags} -o plain.o -c ${WORK}/plain.cpp\",
   \"file\": \"${WORK}/plain.cpp\"},
  {\"directory\": \"${WORK}\", \"command\": \"${CXX} ${flags} -o held.o -c ${WORK}/held.cpp\",
   \"file\": \"${WORK}/held.cpp\"}
]
")
execute_process(COMMAND "${NINJA}" -C "${WORK}" RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "The fixture did not build:\n${output}")
endif()

function(expect_refusal)
  execute_process(
    COMMAND "${PYTHON}" "${CHECK}" --ninja "${NINJA}" --compile-commands "${WORK}/compile_commands.json"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message("${output}")
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "The pass ended with ${status}, not with a refusal.")
  endif()
  foreach(expected "indirect.cpp:4:34: error: writing variable 'count' requires holding mutex 'tally.mutex'"
                   ${ARGN})
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "The pass did not report: ${expected}")
    endif()
  endforeach()
endfunction()

expect_refusal("1 of 2 translation units broke a locking rule"
               "Analysed the 2 of 3 units that read an annotated lock; what 3 read came from ninja's record, what 0 read from the preprocessor.")
# As if indirect.cpp had been edited since it was built: its record may be out of date.
execute_process(COMMAND touch -d @946684800 "${WORK}/indirect.o" COMMAND_ERROR_IS_FATAL ANY)
expect_refusal("1 of 2 translation units broke a locking rule"
               "Analysed the 2 of 3 units that read an annotated lock; what 2 read came from ninja's record, what 1 read from the preprocessor.")
