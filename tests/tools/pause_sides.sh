#!/usr/bin/env bash
# Starves the sides of an online match of their CPU at random moments, as a busy machine does:
# one of the processes, drawn at random, is stopped (SIGSTOP) for 0.05 to 3 s and continued
# (SIGCONT), then all run for 2 to 5 s before the next pause. The draws follow the seed. Ends
# when any of the processes has ended, or on SIGTERM, and never leaves one stopped. Says how many
# pauses it made and their seconds in all on standard error when it ends.
#
# Usage: pause_sides.sh SEED PID...
set -u

readonly SEED=$1
shift
readonly PIDS=("$@")
# Milliseconds: the shortest and longest pause, the shortest and longest run between pauses.
readonly PAUSE_MIN=50 PAUSE_MAX=3000 RUN_MIN=2000 RUN_MAX=5000

stopped=""
pauses=0
paused_ms=0

finish() {
  [ -n "$stopped" ] && kill -CONT "$stopped" 2>/dev/null
  echo "pause_sides: $pauses pauses, $((paused_ms / 1000)).$(printf '%03d' $((paused_ms % 1000))) s in all" >&2
  exit 0
}
trap finish EXIT
trap 'exit 0' TERM INT HUP

# A draw from MIN to MAX, both included.
draw() { echo $(($1 + (RANDOM * 32768 + RANDOM) % ($2 - $1 + 1))); }
# Sleeps MS milliseconds; a signal ends the wait at once.
nap() {
  sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))" &
  wait $!
}
all_running() {
  local pid
  for pid in "${PIDS[@]}"; do kill -0 "$pid" 2>/dev/null || return 1; done
}

RANDOM=$SEED
while all_running; do
  nap "$(draw $RUN_MIN $RUN_MAX)"
  all_running || break
  target=${PIDS[$((RANDOM % ${#PIDS[@]}))]}
  pause=$(draw $PAUSE_MIN $PAUSE_MAX)
  stopped=$target
  kill -STOP "$target" 2>/dev/null || break
  nap "$pause"
  kill -CONT "$target" 2>/dev/null
  stopped=""
  pauses=$((pauses + 1))
  paused_ms=$((paused_ms + pause))
done
