# The team match's determinism: a match of two computer opponents through the demo's match script,
# run twice with one seed, ends with a winner line and writes the same trace (same digest); bad
# teams get exit code 2 with the usage.
# Run as: cmake -DPROGRAM=battle_run -DWORK=folder -P match_determinism.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../support/battle_run_digest.cmake")

function(run_match seed tag out_digest)
  run_digest(digest "the team match with seed ${seed}" --teams 0,1,2/2,0,1 --seed ${seed} --ai 4,4 --round-time 5
             --trace "${WORK}/match_${seed}_${tag}.trace")
  if(NOT run_output MATCHES "winner (1P|2P|none \\(draw\\)) after [0-9]+ frames\n")
    message(FATAL_ERROR "the team match printed no winner: ${run_output}")
  endif()
  set(${out_digest} "${digest}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${WORK}")
run_match(2024 a first)
run_match(2024 b second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the same seed gave two digests: ${first} and ${second}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/match_2024_a.trace" "${WORK}/match_2024_b.trace"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the same seed wrote two different traces")
endif()
file(STRINGS "${WORK}/match_2024_a.trace" bouts REGEX "f=[0-2] hp=")
if(NOT bouts)
  message(FATAL_ERROR "the trace shows no fight")
endif()

foreach(bad "0,1/2,0,1" "0,1,3/2,0,1" "0,1,2,0/2,0,1" "0,1,2")
  execute_process(COMMAND "${PROGRAM}" --teams ${bad} --seed 1
                  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE usage)
  if(NOT code EQUAL 2 OR NOT usage MATCHES "usage:")
    message(FATAL_ERROR "the teams ${bad} gave ${code}: ${usage}")
  endif()
endforeach()
