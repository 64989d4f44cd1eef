# gfxshot's smoke test: shoots the kit's menu fixture after three frames and an invoke into a fresh
# folder, then checks the file is a PNG image of 1280 x 720 (its header's width and height).
#   cmake -DGFXSHOT=... -DROOT=... -DOUT_DIR=... -P smoke.cmake
file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")
set(picture "${OUT_DIR}/menu.png")
execute_process(
  COMMAND "${GFXSHOT}" menu.gfx --frames 3 --invoke trace "from the smoke test" 2 --root "${ROOT}" --out "${picture}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gfxshot exited with ${status}")
endif()
if(NOT EXISTS "${picture}")
  message(FATAL_ERROR "gfxshot wrote no ${picture}")
endif()
# The signature, the IHDR chunk's length and name, then its width and height (big-endian).
file(READ "${picture}" header LIMIT 24 HEX)
if(NOT header STREQUAL "89504e470d0a1a0a0000000d4948445200000500000002d0")
  message(FATAL_ERROR "not a PNG image of 1280 x 720: ${header}")
endif()
file(REMOVE_RECURSE "${OUT_DIR}")
