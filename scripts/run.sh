#!/usr/bin/env bash
# Builds the game and its lobby and relay service (and only what they need: no tests, no
# benchmarks) and runs the game on the demo data; arguments go to the game. Sets the machine up
# first when something is missing. The data folder sits next to the executable in build/data,
# which "-d data" adds to the game's base directory. Before the game starts, service.sh starts a
# service on this machine when GRAVNOR_SERVICE is this machine's and none answers there. With no
# display the game runs headless on SDL's offscreen driver and says so.
set -euo pipefail
SETUP_FOR=play
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

say_first_build build "about 10 minutes on two cores, 3 on eight (the game, its service and the tools that make the demo's data)"
configure build
cmake --build "$ROOT/build" -j "$JOBS" --target gravnor gravnor-service
bash "$ROOT/scripts/service.sh" "$ROOT/build" || true
exec "$ROOT/build/gravnor" -d data "$@"
