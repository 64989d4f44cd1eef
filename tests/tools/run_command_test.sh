#!/usr/bin/env bash
# run_command_test.sh SERVICE_SCRIPT BUILD_DIR: the run command's service start on the built
# programs (nothing is rebuilt), on a private port and data home. With no service answering it
# starts one and a game run headless for a few frames signs in to it; a second start reuses it (one
# service process); another machine's address, or "local", starts nothing. Every service started is
# stopped by its process id at the end.
set -uo pipefail

script=${1:?usage: run_command_test.sh SERVICE_SCRIPT BUILD_DIR}
build=${2:?usage: run_command_test.sh SERVICE_SCRIPT BUILD_DIR}
game_frames=30
# Only a game that hangs runs this long.
source "$(dirname "${BASH_SOURCE[0]}")/stuck_seconds.sh"
game_deadline_s=$(stuck_seconds 120)

home=$(mktemp -d)
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
address="127.0.0.1:$port"
failures=0

# The ids of the services listening at an address.
services_at() { pgrep -f -x "$build/gravnor-service --listen $1 .*" || true; }
cleanup() {
  for pid in $(services_at "$address"); do kill "$pid"; done
  rm -rf "$home"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
start_service() { XDG_DATA_HOME="$home" GRAVNOR_SERVICE="$1" bash "$script" "$build"; }

# No service answers: one is started, and answers.
start_service "$address" || fail "the first start did not bring up a service at $address"
first=$(services_at "$address")
[[ $(wc -w <<<"$first") == 1 ]] || fail "expected one service at $address, found: '$first'"
"$build/gravnor-service" --ping "$address" || fail "the started service does not answer"
[[ -f $home/gravnor/service/service.log ]] || fail "no service.log in the data home"

# A game run headless for a few frames signs in: the service binds its account.
game_log=$home/game.log
(
  cd "$build" && unset DISPLAY WAYLAND_DISPLAY &&
    XDG_DATA_HOME="$home" GRAVNOR_SERVICE="$address" GRAVNOR_ACCOUNT=runner SDL_AUDIODRIVER=dummy \
      GRAVNOR_GFX_CLOSE_AFTER_FRAMES=$game_frames timeout "$game_deadline_s" ./gravnor -d data
) >"$game_log" 2>&1 || fail "the game did not run to its end: $(tail -5 "$game_log")"
grep -q "no service answers" "$game_log" && fail "the game played offline: $(grep online "$game_log")"
bound=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select count(*) from accounts where name = ?", ("runner",)).fetchone()[0])' \
  "$home/gravnor/service/records.db")
[[ $bound == 1 ]] || fail "the game's account was not signed in to the service"

# A second start reuses the service.
start_service "$address" || fail "the second start failed"
[[ $(services_at "$address") == "$first" ]] || fail "the second start changed the services: '$(services_at "$address")'"

# Another machine's address, or the service inside the game: nothing is started.
for other in "192.0.2.1:$port" local; do
  start_service "$other" || fail "the start for $other failed"
  [[ -z $(services_at "$other") ]] || fail "a service was started for $other"
done

((failures == 0)) && echo "run command: all checks passed"
exit $((failures > 0))
