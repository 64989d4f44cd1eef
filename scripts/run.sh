#!/usr/bin/env bash
# Builds the game (and only what it needs: no tests, no benchmarks) and runs it on the demo data;
# arguments go to the game. Sets the machine up first when something is missing. The data folder
# sits next to the executable in build/data, which "-d data" adds to the game's base directory.
# With no display the game runs headless on SDL's offscreen driver and says so.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure build
cmake --build "$ROOT/build" -j "$JOBS" --target gravnor
exec "$ROOT/build/gravnor" -d data "$@"
