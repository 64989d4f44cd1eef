# The battle runner's determinism: a 600-frame battle of two opponents run twice with one seed
# writes the same trace (same digest), another seed gives another; a bad argument gets exit code 2.
# Run as: cmake -DPROGRAM=battle_run -DWORK=folder -P battler_determinism.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../support/battle_run_digest.cmake")

function(run_battle seed out_digest)
  run_digest(digest "battle_run with seed ${seed}" --fighters 0,1 --colors 0,1 --seed ${seed} --frames 600 --ai 3,3
             --trace "${WORK}/battle_${seed}_${ARGN}.trace")
  set(${out_digest} "${digest}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${WORK}")
run_battle(1234 first a)
run_battle(1234 second b)
run_battle(98765 other c)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the same seed gave two digests: ${first} and ${second}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/battle_1234_a.trace" "${WORK}/battle_1234_b.trace"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the same seed wrote two different traces")
endif()
if(first STREQUAL other)
  message(FATAL_ERROR "another seed gave the same digest ${first}")
endif()

execute_process(COMMAND "${PROGRAM}" --fighters 0,38 --colors 0,1 --seed 1 --frames 1 --ai 3,3
                RESULT_VARIABLE bad OUTPUT_QUIET ERROR_VARIABLE usage)
if(NOT bad EQUAL 2 OR NOT usage MATCHES "usage:")
  message(FATAL_ERROR "a fighter out of range gave ${bad}: ${usage}")
endif()
