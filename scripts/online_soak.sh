#!/usr/bin/env bash
# The online matches' soak: for matches 1 to N (default 20) a gravnor-service on loopback, seeded
# with the match's number, loses 5 % of the unreliable packets and holds every relayed one 0 to
# 100 ms, while two battle runners, a host and a guest, each with an account and a data home of its
# own, play one whole online match on random input of seeds of their own, one of them stopped now
# and then for up to 3 s as a starved process is (tests/tools/pause_sides.sh, seeded with the
# match's number). Both must end well, agree on every agreed frame's checksum (the input pair and
# the battle's state), keep byte-identical replays of the match, and the replay played back must
# give the match's digest.
# Builds the runner and the service in the release build (build/) first, or uses BATTLE_RUN and
# SERVICE_PROGRAM when they name them. Prints a line a match and a summary; stops at the first
# failure (exit 1), naming the match and keeping its files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/online_soak_common.sh"

COUNT="${1:-20}"
# Loss per mille, delay and jitter in milliseconds; the match's number is the seed.
LOSS=50
DELAY=0
JITTER=100
# The most closing frames one side may play past the other after the match.
TAIL_FRAMES=120
# Seconds a side may take for its match.
MATCH_WAIT=900
if ! [[ "$COUNT" =~ ^[0-9]+$ ]] || [ "$COUNT" -lt 1 ]; then
  echo "usage: scripts/online_soak.sh [N]   (N matches, 20 when not given)" >&2
  exit 2
fi

RUNNER="${BATTLE_RUN:-}"
SERVICE="${SERVICE_PROGRAM:-}"
if [ -z "$RUNNER" ] || [ -z "$SERVICE" ]; then
  soak_build battle_run gravnor-service
  RUNNER="${RUNNER:-$ROOT/build/tools/battle_run}"
  SERVICE="${SERVICE:-$ROOT/build/gravnor-service}"
fi

soak_work online_soak keep

# Stops at the match's failure, keeping its files for a look.
fail() {
  echo "online_soak: match $1: $2 (files in $WORK/match$1)" >&2
  exit 1
}

# side DIR ACCOUNT ROLE SEED PORT: one side's whole match in the room "soak"; its pid in SIDE_PID.
side() {
  mkdir -p "$1/$2-home"
  XDG_DATA_HOME="$1/$2-home" GRAVNOR_ACCOUNT="$2" timeout "$MATCH_WAIT" \
    "$RUNNER" --online "$3" --service "127.0.0.1:$5" --room soak --input "random:$4" --frames 1 \
    --record-replay "$1/$2.replay" --checksums "$1/$2.sum" >"$1/$2.out" 2>"$1/$2.err" &
  SIDE_PID=$!
  PIDS+=("$SIDE_PID")
}

# The digest of the first match a side said, or of a playback; empty when there is none.
match_digest() { sed -n 's/^match 1 digest \([0-9a-f]*\)$/\1/p' "$1"; }
playback_digest() { sed -n 's/^digest \([0-9a-f]*\)$/\1/p' "$1" | tail -n 1; }

start=$(date +%s)
for match in $(seq 1 "$COUNT"); do
  dir="$WORK/match$match"
  mkdir -p "$dir"
  start_service "$dir" --faults "$LOSS,$DELAY,$JITTER,$match" || fail "$match" "the service said no port"
  service=$SERVICE_PID port=$PORT

  side "$dir" hana host $((2 * match)) "$port"
  host=$SIDE_PID
  for _ in $(seq 600); do grep -qx "created soak" "$dir/hana.out" 2>/dev/null && break; sleep 0.1; done
  grep -qx "created soak" "$dir/hana.out" || fail "$match" "the host created no room: $(tail -n 2 "$dir/hana.err")"
  side "$dir" goro guest $((2 * match + 1)) "$port"
  guest=$SIDE_PID
  bash "$ROOT/tests/tools/pause_sides.sh" "$match" "$host" "$guest" 2>"$dir/pauses.err" &
  pauser=$!
  PIDS+=("$pauser")
  wait "$host" || fail "$match" "the host ended with $?: $(tail -n 2 "$dir/hana.err")"
  wait "$guest" || fail "$match" "the guest ended with $?: $(tail -n 2 "$dir/goro.err")"
  kill -TERM "$service" "$pauser" 2>/dev/null || true
  wait "$service" "$pauser" 2>/dev/null || true

  host_frames=$(wc -l <"$dir/hana.sum") guest_frames=$(wc -l <"$dir/goro.sum")
  frames=$((host_frames < guest_frames ? host_frames : guest_frames))
  [ $((host_frames + guest_frames - 2 * frames)) -le "$TAIL_FRAMES" ] ||
    fail "$match" "the host played $host_frames agreed frames, the guest $guest_frames"
  cmp -s <(head -n "$frames" "$dir/hana.sum") <(head -n "$frames" "$dir/goro.sum") ||
    fail "$match" "the sides' agreed frames differ: $(cmp <(head -n "$frames" "$dir/hana.sum") <(head -n "$frames" "$dir/goro.sum"))"
  cmp -s "$dir/hana.replay" "$dir/goro.replay" || fail "$match" "the two sides' replays differ"
  fought=$(match_digest "$dir/hana.out")
  [ -n "$fought" ] && [ "$fought" = "$(match_digest "$dir/goro.out")" ] ||
    fail "$match" "the sides' match digests differ or are missing"
  "$RUNNER" --play-replay "$dir/hana.replay" >"$dir/playback.out" 2>&1 ||
    fail "$match" "the replay did not play back: $(tail -n 2 "$dir/playback.out")"
  played=$(playback_digest "$dir/playback.out")
  [ "$played" = "$fought" ] || fail "$match" "the playback's digest ${played:-(none)} is not the match's $fought"
  total=$((${total:-0} + frames))
  echo "online_soak: match $match of $COUNT alike on both sides over $frames agreed frames and in its replay, $(tail -n 1 "$dir/pauses.err" | sed 's/^pause_sides: //') ($(($(date +%s) - start)) s)"
  rm -rf "$dir"
done
rm -rf "$WORK"
echo "online_soak: all $COUNT matches ($total agreed frames) alike on both sides and played back with their digests"
