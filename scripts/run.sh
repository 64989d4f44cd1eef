#!/usr/bin/env bash
# Builds the game and runs it on the demo data; arguments go to the game. Sets the machine up
# first when something is missing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure build
cmake --build "$ROOT/build" -j "$JOBS"
if [ -x "$ROOT/build/gravnor" ]; then
  exec "$ROOT/build/gravnor" "$@"
fi
echo "Gravnor engine $(cat "$ROOT/build/version.txt"): the game executable is not built yet."
