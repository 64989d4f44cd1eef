# The sounds of a team match: a match of two computer opponents through the battle runner, with
# the sound kit's record lines appended to a file (GRAVNOR_SOUND_RECORD). Every bank the game asks
# for loads, every event the game and its scripts post is known to the loaded banks (answered with
# a playing id), the banks the title and the battle need are among them, and the announcer calls
# each round in order.
# Run as: cmake -DPROGRAM=battle_run -DWORK=folder -P match_sound.cmake
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
file(MAKE_DIRECTORY "${WORK}")
set(record "${WORK}/match_sound.record")
file(REMOVE "${record}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "GRAVNOR_SOUND_RECORD=${record}"
          "${PROGRAM}" --teams 0,1,2/2,0,1 --seed 77 --ai 4,4 --round-time 5
  OUTPUT_VARIABLE output RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the team match failed (${result}): ${output}${errors}")
endif()
if(NOT EXISTS "${record}")
  message(FATAL_ERROR "the match wrote no sound record")
endif()

file(STRINGS "${record}" loads REGEX "^bank load ")
file(STRINGS "${record}" done REGEX "^bank done ")
foreach(bank Init bgm system_se announce_voice common_voice common_se bg00 f_00_se f_00_voice f_01_se f_01_voice
        f_02_se f_02_voice)
  if(NOT "bank load ${bank} -> accepted" IN_LIST loads)
    message(FATAL_ERROR "the match never loaded the bank ${bank}")
  endif()
endforeach()
foreach(line IN LISTS loads)
  if(NOT line MATCHES "^bank load ([^ ]+) -> accepted$")
    message(FATAL_ERROR "a bank request was refused: ${line}")
  endif()
  if(NOT "bank done ${CMAKE_MATCH_1} ok" IN_LIST done)
    message(FATAL_ERROR "the bank ${CMAKE_MATCH_1} did not load: the record has no \"bank done ${CMAKE_MATCH_1} ok\"")
  endif()
endforeach()
foreach(line IN LISTS done)
  if(NOT line MATCHES " ok$")
    message(FATAL_ERROR "a bank request failed: ${line}")
  endif()
endforeach()

file(STRINGS "${record}" posts REGEX "^post ")
if(NOT posts)
  message(FATAL_ERROR "the match posted no event")
endif()
file(STRINGS "${record}" unanswered REGEX "^post .* -> 0")
if(unanswered)
  list(GET unanswered 0 first)
  message(FATAL_ERROR "posts were not answered with a playing id, the first: ${first}")
endif()

# The announcer speaks every round's calls in order: the round, the fight, then the knock-out or
# the time over, once each; a match of three bouts has at least two rounds a bout.
set(calls "")
foreach(line IN LISTS posts)
  if(line MATCHES "^post (vo_[a-z]+) ")
    string(APPEND calls "${CMAKE_MATCH_1},")
  endif()
endforeach()
if(NOT calls MATCHES "^(vo_round,vo_fight,vo_(ko|time),)+$")
  message(FATAL_ERROR "the announcer's calls are out of order: ${calls}")
endif()
string(REGEX MATCHALL "vo_round" rounds "${calls}")
list(LENGTH rounds round_count)
if(round_count LESS 6)
  message(FATAL_ERROR "the announcer called ${round_count} rounds of a match of three bouts: ${calls}")
endif()
