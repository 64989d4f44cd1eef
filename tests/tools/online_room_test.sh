#!/usr/bin/env bash
# The battle runner's online room mode, two processes through a gravnor-service on loopback, each
# with an account and data home of its own:
#   meet     a host creates a standard room, a guest started once it is created finds it with its
#            net level, joins it and both connect the session: both exit 0 naming each other.
#   private  a host's private room is never found by a guest's search, nor by a guest who asks for
#            private rooms: each guest exits 1 and says the room was not found.
#   faults   the pair of "meet" over a service that loses, delays and reorders relayed packets.
# And a match run without its input, or a room run with a match's file, is refused before it starts
# (exit 2).
# Every wait lasts as long as the sides still get on (two_process_lib.sh). Everything the script
# starts is killed when it ends, however it ends.
#
# Usage: online_room_test.sh SERVICE_PROGRAM BATTLE_RUN_PROGRAM
set -u

readonly SERVICE=$1
readonly RUNNER=$2
# The faults run: 5 % of the unreliable packets lost, every relayed packet held 20 to 60 ms.
readonly FAULTS=50,20,40,7

source "$(dirname "${BASH_SOURCE[0]}")/two_process_lib.sh"
SIDE_PID=""

# start_side RUN ACCOUNT ROLE ROOM [OPTIONS...]: one side with a data home and an account of its
# own; its output in RUN/ACCOUNT.out and .err; sets SIDE_PID.
start_side() {
  local dir="$WORK/$1" account=$2 role=$3 room=$4
  shift 4
  mkdir -p "$dir/$account-home"
  XDG_DATA_HOME="$dir/$account-home" GRAVNOR_ACCOUNT="$account" \
    "$RUNNER" --online "$role" --service "127.0.0.1:$PORT" --room "$room" --frames 0 "$@" \
    >"$dir/$account.out" 2>"$dir/$account.err" &
  SIDE_PID=$!
  STARTED+=("$SIDE_PID")
}

# has_line RUN ACCOUNT PATTERN: a line of the side's output matches the extended PATTERN whole.
has_line() {
  grep -Eqx "$3" "$WORK/$1/$2.out" || fail "$1: $2 said no line '$3'"
}

# meet RUN [SERVICE OPTIONS...]: a host and a guest meet in the room "arena" and name each other.
meet() {
  local run=$1
  shift
  start_service "$run" "$@"
  start_side "$run" hana host arena
  local host=$SIDE_PID
  wait_line "$run" "$WORK/$run/hana.out" "created arena"
  start_side "$run" goro guest arena
  local guest=$SIDE_PID
  finish_side "$run" goro "$guest" 0
  finish_side "$run" hana "$host" 0
  has_line "$run" goro "found arena net_level [0-3]"
  has_line "$run" goro "joined arena peer hana"
  has_line "$run" hana "joined arena peer goro"
  kill -TERM "$SERVICE_PID"
}

# ---- Refused before it starts: a match without the local player's input, a match's file in a
# room without a match. ----
mkdir -p "$WORK/refused"
refused() {
  local said=$1
  shift
  "$RUNNER" --online host --service 127.0.0.1:1 --room arena "$@" >"$WORK/refused/side.out" \
    2>"$WORK/refused/side.err"
  local code=$?
  [ "$code" -eq 2 ] || fail "refused: $* exited $code, not 2"
  grep -q -- "$said" "$WORK/refused/side.err" || fail "refused: $* did not say '$said'"
}
refused "needs the local player's --input" --frames 60
refused "belongs to a match" --frames 0 --checksums "$WORK/refused/sums"

# ---- Meet: both exit 0, each naming the other; the guest says the room's net level. ----
meet meet

# ---- Private: neither a standard search nor one asking for private rooms finds it. ----
start_service private
start_side private hana host hidden --private
host=$SIDE_PID
wait_line private "$WORK/private/hana.out" "created hidden"
for guest in goro:"" kiku:--private; do
  account=${guest%%:*}
  start_side private "$account" guest hidden ${guest#*:}
  finish_side private "$account" "$SIDE_PID" 1
  grep -q "no room named hidden was found" "$WORK/private/$account.err" ||
    fail "private: $account did not say the room was not found"
  grep -q "^joined" "$WORK/private/$account.out" && fail "private: $account joined"
done
kill -0 "$host" 2>/dev/null || fail "private: the host did not wait for a guest"
grep -q "^joined" "$WORK/private/hana.out" && fail "private: the host met someone"
kill -KILL "$host" "$SERVICE_PID"
wait "$host" "$SERVICE_PID" 2>/dev/null

# ---- Faults: the pair meets through a lossy, slow, jittering relay. ----
meet faults --faults "$FAULTS"
grep -q "faults" "$WORK/faults/service.err" || fail "faults: the service did not say its faults are on"

echo "the pair met, missed the private room and met again over faults ($FAULTS)"
