#!/usr/bin/env bash
# Two online peers play a match through a gravnor-service on loopback, each in a process of its own
# with its own account folder: both exit 0 and print the same digest, both upload a score, and the
# guest downloads the replay the host shared and finds it byte-identical. A second match loses its
# service mid-way (the service is killed once both peers are a few hundred frames in): both peers
# exit 3, and neither hangs. Everything the script starts is killed when it ends, however it ends.
#
# Usage: two_process_test.sh SERVICE_PROGRAM PEER_PROGRAM
set -u

readonly SERVICE=$1
readonly PEER=$2
# The peers' frame length: short, so that the match's 3,600 frames take seconds.
readonly FRAME_MS=2
# Deadlines in seconds (the test as a whole has 60): the service's port, a whole match, the
# progress line that lets the second match's service be killed, and the peers' exit after that.
readonly PORT_WAIT=5
readonly MATCH_WAIT=25
readonly PROGRESS_WAIT=10
readonly LOST_WAIT=20
readonly PROGRESS_LINE="frame 300"

source "$(dirname "${BASH_SOURCE[0]}")/two_process_lib.sh"

# finish_peer RUN ROLE PID SECONDS EXPECTED: the peer ends within SECONDS with the EXPECTED code.
finish_peer() {
  wait_gone "$3" "$4" || fail "$1: the $2 still runs after $4 s"
  wait "$3"
  local code=$?
  [ "$code" -eq "$5" ] || fail "$1: the $2 exited $code, not $5"
}

# ---- A whole match: both exit 0 with the same digest as their last line. ----
start_service match
start_peer match host
host=$PEER_PID
start_peer match guest
guest=$PEER_PID
finish_peer match host "$host" "$MATCH_WAIT" 0
finish_peer match guest "$guest" "$MATCH_WAIT" 0
host_digest=$(tail -n 1 "$WORK/match/host.out")
guest_digest=$(tail -n 1 "$WORK/match/guest.out")
[[ "$host_digest" =~ ^digest\ [0-9a-f]{16}$ ]] || fail "match: the host's last line is '$host_digest'"
[ "$host_digest" = "$guest_digest" ] || fail "match: the digests differ: '$host_digest' and '$guest_digest'"
for role in host guest; do
  grep -q '^score uploaded rank [0-9]*$' "$WORK/match/$role.out" || fail "match: the $role uploaded no score"
done
grep -qx 'replay shared' "$WORK/match/host.out" || fail "match: the host shared no replay"
grep -qx 'replay checked 733184 bytes' "$WORK/match/guest.out" || fail "match: the guest did not check the replay"
kill -TERM "$SERVICE_PID"
wait_gone "$SERVICE_PID" 5 || fail "match: the service did not stop on SIGTERM"

# ---- The service killed mid-match: both peers report it lost (exit 3). ----
start_service lost
start_peer lost host
host=$PEER_PID
start_peer lost guest
guest=$PEER_PID
for role in host guest; do
  wait_line "$WORK/lost/$role.out" "$PROGRESS_LINE" "$PROGRESS_WAIT" ||
    fail "lost: the $role did not reach '$PROGRESS_LINE' within $PROGRESS_WAIT s"
done
kill -KILL "$SERVICE_PID"
finish_peer lost host "$host" "$LOST_WAIT" 3
finish_peer lost guest "$guest" "$LOST_WAIT" 3
grep -q '^digest' "$WORK/lost/host.out" "$WORK/lost/guest.out" && fail "lost: a peer printed a digest"
echo "two peers agreed on $host_digest; both saw the lost service"
