# For the scripts that compare the battle runner's digests: run_digest(OUT WHAT ARGS...) runs
# PROGRAM with the arguments; it stops the script naming WHAT when the run fails or does not print
# its trace's digest last, and otherwise sets OUT to that digest and run_output to all it printed.
function(run_digest out_digest what)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}): ${output}${errors}")
  endif()
  string(REGEX MATCH "digest ([0-9a-f]+)\n$" found "${output}")
  if(NOT found)
    message(FATAL_ERROR "${what} printed no digest last: ${output}")
  endif()
  set(${out_digest} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(run_output "${output}" PARENT_SCOPE)
endfunction()
