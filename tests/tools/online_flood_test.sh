#!/usr/bin/env bash
# Two online peers play a match through a gravnor-service on loopback, each in a process of its
# own, while strangers send what no game client sends: connect requests forged from 127.0.0.1 up to
# 127.0.0.24 (more than the service keeps for connections that have not signed in, more than one
# address's share), from before the peers sign in to the end; and, once both are a few hundred
# frames in, datagrams too big for ENet at both peers' ports and at the service's. Both peers still
# finish the match (exit 0) with the same digest, and the service says it dropped the datagrams
# and the connections that never signed in. Everything the script starts is killed when it ends,
# however it ends.
#
# Usage: online_flood_test.sh SERVICE_PROGRAM PEER_PROGRAM PYTHON
set -u

readonly SERVICE=$1
readonly PEER=$2
readonly PYTHON=$3
readonly STRANGERS="$(dirname "${BASH_SOURCE[0]}")/udp_strangers.py"
# The peers' frame length: the match's 3,600 frames take about ten seconds.
readonly FRAME_MS=3
# The progress line after which the oversized datagrams start.
readonly PROGRESS_LINE="frame 300"

source "$(dirname "${BASH_SOURCE[0]}")/two_process_lib.sh"
STRANGER_PID=""

# start_strangers NAME ARGS...: udp_strangers.py ARGS in the background, once it has said where it
# sends; sets STRANGER_PID.
start_strangers() {
  local name=$1
  shift
  "$PYTHON" "$STRANGERS" "$@" >"$WORK/flood/$name.out" 2>"$WORK/flood/$name.err" &
  STRANGER_PID=$!
  STARTED+=("$STRANGER_PID")
  await flood "the $name to send" sending "$name"
}

# sending NAME: the strangers said where they send; fails the test when they ended first.
sending() {
  grep -q '^sending to' "$WORK/flood/$1.out" 2>/dev/null && return 0
  kill -0 "$STRANGER_PID" 2>/dev/null || fail "the $1 ended before they sent anything"
  return 1
}

start_service flood
start_strangers forgers forge "$PORT"
forgers=$STRANGER_PID
start_peer flood host
host=$PEER_PID
start_peer flood guest
guest=$PEER_PID
for role in host guest; do
  wait_line flood "$WORK/flood/$role.out" "$PROGRESS_LINE"
done
start_strangers oversized oversized "$PORT" "$host" "$guest"
oversized=$STRANGER_PID
# The service's port and one of each peer's.
[ "$(wc -w <"$WORK/flood/oversized.out")" -ge 5 ] ||
  fail "the peers' ports were not found: $(cat "$WORK/flood/oversized.out")"

finish_side flood host "$host" 0
finish_side flood guest "$guest" 0
kill -KILL "$forgers" "$oversized" 2>/dev/null
wait "$forgers" "$oversized" 2>/dev/null
host_digest=$(tail -n 1 "$WORK/flood/host.out")
guest_digest=$(tail -n 1 "$WORK/flood/guest.out")
[[ "$host_digest" =~ ^digest\ [0-9a-f]{16}$ ]] || fail "the host's last line is '$host_digest'"
[ "$host_digest" = "$guest_digest" ] || fail "the digests differ: '$host_digest' and '$guest_digest'"

stop_service flood
for dropped in "datagrams it could not use" "connections that had not signed in"; do
  grep -Eq "dropped [1-9][0-9]* $dropped" "$WORK/flood/service.err" || fail "the service did not say it dropped $dropped"
done
echo "two peers agreed on $host_digest among strangers' datagrams"
