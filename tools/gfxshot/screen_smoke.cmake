# gfxshot's screen mode, smoke test: plays the demo's HUD screen for two frames after a chunk that
# gives side 1 a round win in the main state, into a fresh folder; the movie's calls are printed as
# `PATH(ARGS) -> ANSWER` and show that win, and the picture is a PNG image of 1280 x 720.
#   cmake -DGFXSHOT=... -DDATA=... -DOUT_DIR=... -P screen_smoke.cmake
file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")
set(picture "${OUT_DIR}/hud.png")
execute_process(
  COMMAND "${GFXSHOT}" --screen hud.lua --data "${DATA}" --lua "Battle.IncrementSingleBattleWinCount(1)"
          --frames 2 --out "${picture}"
  RESULT_VARIABLE status OUTPUT_VARIABLE calls ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gfxshot --screen exited with ${status}: ${errors}")
endif()
foreach(line
    "game.GetSingleBattleWinCount(1) -> 1\n"
    "game.GetSingleBattleWinCount(0) -> 0\n"
    "game.GetSingleBattleMaxWinCount() -> 2\n")
  string(FIND "${calls}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "gfxshot --screen printed no line ${line}among its calls:\n${calls}")
  endif()
endforeach()
if(NOT calls MATCHES "Hud.TimerText\\(\\) -> \"[^\"]+\"\n")
  message(FATAL_ERROR "the timer's text is no string:\n${calls}")
endif()
if(NOT calls MATCHES "game.GetFighterHealth\\(1\\) -> [0-9.]+\n")
  message(FATAL_ERROR "side 1's health is no number:\n${calls}")
endif()
# The signature, the IHDR chunk's length and name, then its width and height (big-endian).
file(READ "${picture}" header LIMIT 24 HEX)
if(NOT header STREQUAL "89504e470d0a1a0a0000000d4948445200000500000002d0")
  message(FATAL_ERROR "not a PNG image of 1280 x 720: ${header}")
endif()
file(REMOVE_RECURSE "${OUT_DIR}")
