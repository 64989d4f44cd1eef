# The replays' determinism: for each seed from FIRST to LAST the battle runner records the team
# match with both sides on random input of that seed, then plays the recording back; the playback
# prints the recording's digest. With REFUSALS set, a damaged replay file is refused with exit code
# 2 and a line naming the file and the failed check, a file of the wrong length and a missing one
# likewise, and bad recording arguments get the usage.
# Run as: cmake -DPROGRAM=battle_run -DWORK=folder -DFIRST=1 -DLAST=5 [-DREFUSALS=ON] -P replay_determinism.cmake
set(teams "0,1,2/2,0,1")

include("${CMAKE_CURRENT_LIST_DIR}/../support/battle_run_digest.cmake")

# The digest the run printed last, after its winner line.
function(run_match_digest out_digest)
  run_digest(digest "battle_run ${ARGN}" ${ARGN})
  if(NOT run_output MATCHES "winner (1P|2P|none \\(draw\\)) after [0-9]+ frames\ndigest [0-9a-f]+\n$")
    message(FATAL_ERROR "battle_run ${ARGN} printed no winner and digest last: ${run_output}")
  endif()
  set(${out_digest} "${digest}" PARENT_SCOPE)
endfunction()

# Expects the playback of the file refused with exit code 2 and a line matching the pattern.
function(expect_refused file pattern)
  execute_process(COMMAND "${PROGRAM}" --play-replay "${file}" OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 2 OR NOT errors MATCHES "${pattern}")
    message(FATAL_ERROR "the replay ${file} gave ${result} and '${errors}', not exit code 2 and '${pattern}'")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(seed RANGE ${FIRST} ${LAST})
  set(replay "${WORK}/seed${seed}.inf")
  run_match_digest(recorded --teams ${teams} --seed ${seed} --input random:${seed} --record-replay "${replay}"
                   --trace "${WORK}/seed${seed}.record.trace")
  run_match_digest(played --play-replay "${replay}" --trace "${WORK}/seed${seed}.play.trace")
  if(NOT recorded STREQUAL played)
    message(FATAL_ERROR "seed ${seed}: the playback's digest ${played} is not the recording's ${recorded}")
  endif()
  file(STRINGS "${WORK}/seed${seed}.record.trace" rounds REGEX "^[0-9]+ r=[1-5] .*\\| f=[0-2] hp=")
  list(LENGTH rounds fought)
  if(fought EQUAL 0)
    message(FATAL_ERROR "seed ${seed}: the recording's trace shows no round")
  endif()
endforeach()

if(REFUSALS)
  # The last recording with the low byte of its round time (body offset 8) flipped: 60 becomes 195,
  # which the round-time check refuses (the file's scrambling is a XOR, so a flipped stored byte
  # flips the byte it stands for).
  set(damaged "${WORK}/damaged.inf")
  execute_process(COMMAND python3 -c
    "import sys; b = bytearray(open(sys.argv[1], 'rb').read()); b[8] ^= 0xFF; open(sys.argv[2], 'wb').write(b)"
    "${replay}" "${damaged}" RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    message(FATAL_ERROR "the damaged replay could not be written")
  endif()
  expect_refused("${damaged}" "the replay [^\n]*damaged.inf is refused: round time 195")
  file(WRITE "${WORK}/short.inf" "not a replay")
  expect_refused("${WORK}/short.inf" "short.inf is 12 bytes")
  expect_refused("${WORK}/missing.inf" "cannot read the replay file .*missing.inf")

  foreach(bad "--teams;0,1,1/2,0,1;--seed;1;--input;random:1;--record-replay;${WORK}/x.inf"
              "--teams;0,1,2/2,0,1;--seed;1;--input;file:1;--record-replay;${WORK}/x.inf"
              "--teams;0,1,2/2,0,1;--seed;1;--record-replay;${WORK}/x.inf"
              "--play-replay;${WORK}/x.inf;--to-account")
    execute_process(COMMAND "${PROGRAM}" ${bad} RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE usage)
    if(NOT code EQUAL 2 OR NOT usage MATCHES "usage:")
      message(FATAL_ERROR "the arguments ${bad} gave ${code}: ${usage}")
    endif()
  endforeach()
endif()
