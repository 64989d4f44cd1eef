# The heads-up display only reads the battle: a seeded team match of two computer opponents gives
# the same trace with the demo's HUD and with a HUD that shows and asks nothing (its movie and
# screen script swapped for empty ones in a copy of the data folder).
# Run as: cmake -DPROGRAM=battle_run -DPACK=pack_data -DDATA=data_folder -DWORK=folder -P hud_digest.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../support/battle_run_digest.cmake")

function(run_match data tag out_digest)
  run_digest(digest "the team match ${tag}" --teams 0,1,2/2,0,1 --seed 31 --ai 4,4 --round-time 5 --data "${data}"
             --trace "${WORK}/match_${tag}.trace")
  set(${out_digest} "${digest}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/empty_hud/ui")
file(WRITE "${WORK}/empty_hud/ui/hud.lua" "-- A HUD screen script that does nothing.\n")
file(WRITE "${WORK}/empty_hud/ui/hud.gfx" "gfx 1\nstage 1280 720 fps 60\nroot frames 1\nend\n")
execute_process(COMMAND "${PACK}" "${WORK}/empty_hud" "${WORK}/packed" RESULT_VARIABLE packed OUTPUT_QUIET
                ERROR_VARIABLE errors)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "the empty HUD could not be packed: ${errors}")
endif()
file(COPY "${DATA}/" DESTINATION "${WORK}/no_hud")
file(COPY "${WORK}/packed/ui/hud.lua" "${WORK}/packed/ui/hud.gfx" DESTINATION "${WORK}/no_hud/ui")

run_match("${DATA}" with_hud with)
run_match("${WORK}/no_hud" without_hud without)
if(NOT with STREQUAL without)
  message(FATAL_ERROR "the HUD changed the match: digest ${with} with it, ${without} without it")
endif()
file(STRINGS "${WORK}/match_with_hud.trace" fights REGEX "f=[0-2] hp=")
if(NOT fights)
  message(FATAL_ERROR "the trace shows no fight")
endif()
file(REMOVE_RECURSE "${WORK}")
