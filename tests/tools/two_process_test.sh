#!/usr/bin/env bash
# Two online peers play a match through a gravnor-service on loopback, each in a process of its own
# with its own account folder: both exit 0 and print the same digest, both upload a score, and the
# guest downloads the replay the host shared and finds it byte-identical. A second match loses its
# service mid-way (the service is killed once both peers are a few hundred frames in): both peers
# exit 3. Every wait lasts as long as the peers still get on (two_process_lib.sh). Everything the
# script starts is killed when it ends, however it ends.
#
# Usage: two_process_test.sh SERVICE_PROGRAM PEER_PROGRAM
set -u

readonly SERVICE=$1
readonly PEER=$2
# The peers' frame length: short, so that the match's 3,600 frames take seconds.
readonly FRAME_MS=2
# The progress line that lets the second match's service be killed.
readonly PROGRESS_LINE="frame 300"

source "$(dirname "${BASH_SOURCE[0]}")/two_process_lib.sh"

# ---- A whole match: both exit 0 with the same digest as their last line. ----
start_service match
start_peer match host
host=$PEER_PID
start_peer match guest
guest=$PEER_PID
finish_side match host "$host" 0
finish_side match guest "$guest" 0
host_digest=$(tail -n 1 "$WORK/match/host.out")
guest_digest=$(tail -n 1 "$WORK/match/guest.out")
[[ "$host_digest" =~ ^digest\ [0-9a-f]{16}$ ]] || fail "match: the host's last line is '$host_digest'"
[ "$host_digest" = "$guest_digest" ] || fail "match: the digests differ: '$host_digest' and '$guest_digest'"
for role in host guest; do
  grep -q '^score uploaded rank [0-9]*$' "$WORK/match/$role.out" || fail "match: the $role uploaded no score"
done
grep -qx 'replay shared' "$WORK/match/host.out" || fail "match: the host shared no replay"
grep -qx 'replay checked 733184 bytes' "$WORK/match/guest.out" || fail "match: the guest did not check the replay"
stop_service match

# ---- The service killed mid-match: both peers report it lost (exit 3). ----
start_service lost
start_peer lost host
host=$PEER_PID
start_peer lost guest
guest=$PEER_PID
for role in host guest; do
  wait_line lost "$WORK/lost/$role.out" "$PROGRESS_LINE"
done
kill -KILL "$SERVICE_PID"
finish_side lost host "$host" 3
finish_side lost guest "$guest" 3
grep -q '^digest' "$WORK/lost/host.out" "$WORK/lost/guest.out" && fail "lost: a peer printed a digest"
echo "two peers agreed on $host_digest; both saw the lost service"
