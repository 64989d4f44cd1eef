#!/usr/bin/env bash
# Online matches under a flood of forged connect requests: for runs 1 to N (default 5) a
# gravnor-service on loopback, two online_peer sides (a host and a guest, at the game's frame
# length) that sign in and play their match of 3,600 frames, and, once both are 300 frames in,
# SENDERS processes (tests/tools/udp_strangers.py flood) that send forged connect requests at the
# service, RATE a second all together (0: each as fast as it goes), until the match ends.
# A run keeps its match when both sides end well with the same digest. Prints a line a run (the
# rate the flood reached, what each side said last, the datagrams the kernel dropped at the
# service's socket, the load average) and a summary; exits 1 when a run lost its match.
# Builds the service and online_peer in the release build (build/) first, or uses SERVICE_PROGRAM
# and PEER_PROGRAM when they name them. Sends only to loopback; every run ends on its own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/online_soak_common.sh"

RATE="${1:-}"
COUNT="${2:-5}"
SENDERS="${SENDERS:-2}"
# Seconds a side may take for its match (3,600 frames of 16 ms, sign-in and a starved machine's
# slack).
MATCH_WAIT=300
# The progress line after which the flood starts.
FLOOD_FROM="frame 300"
if ! [[ "$RATE" =~ ^[0-9]+$ ]] || ! [[ "$COUNT" =~ ^[0-9]+$ ]] || [ "$COUNT" -lt 1 ] ||
  ! [[ "$SENDERS" =~ ^[0-9]+$ ]] || [ "$SENDERS" -lt 1 ]; then
  echo "usage: [SENDERS=K] scripts/online_flood_soak.sh RATE [N]   (RATE forged requests a second, 0: as fast as they go; N runs, 5 when not given)" >&2
  exit 2
fi

SERVICE="${SERVICE_PROGRAM:-}"
PEER="${PEER_PROGRAM:-}"
if [ -z "$SERVICE" ] || [ -z "$PEER" ]; then
  soak_build online_peer gravnor-service
  SERVICE="${SERVICE:-$ROOT/build/gravnor-service}"
  PEER="${PEER:-$ROOT/build/online_peer}"
fi
STRANGERS="$ROOT/tests/tools/udp_strangers.py"

soak_work online_flood_soak

# side DIR ROLE PORT: one side's match; its pid in SIDE_PID.
side() {
  mkdir -p "$1/$2-home"
  XDG_DATA_HOME="$1/$2-home" GRAVNOR_ACCOUNT="$2" GRAVNOR_SERVICE="127.0.0.1:$3" timeout "$MATCH_WAIT" \
    "$PEER" --role "$2" >"$1/$2.out" 2>"$1/$2.err" &
  SIDE_PID=$!
  PIDS+=("$SIDE_PID")
}

# socket_drops PORT: the datagrams the kernel dropped at the loopback UDP socket bound to PORT.
socket_drops() {
  awk -v port="$(printf '%04X' "$1")" 'NR > 1 && $2 == "0100007F:" port { print $NF }' /proc/net/udp
}

# said DIR ROLE CODE: a side's exit code and what it said last.
said() { printf '%s %d (%s)' "$2" "$3" "$(tail -n 1 "$1/$2.err" 2>/dev/null | head -c 80)"; }

kept=0
for run in $(seq 1 "$COUNT"); do
  dir="$WORK/run$run"
  mkdir -p "$dir"
  start_service "$dir" || { echo "online_flood_soak: run $run: the service said no port" >&2; exit 1; }
  service=$SERVICE_PID port=$PORT

  side "$dir" host "$port"
  host=$SIDE_PID
  side "$dir" guest "$port"
  guest=$SIDE_PID
  until { grep -qx "$FLOOD_FROM" "$dir/host.out" && grep -qx "$FLOOD_FROM" "$dir/guest.out"; } 2>/dev/null; do
    if ! kill -0 "$host" 2>/dev/null || ! kill -0 "$guest" 2>/dev/null; then break; fi
    sleep 0.1
  done
  senders=()
  for sender in $(seq 1 "$SENDERS"); do
    python3 "$STRANGERS" flood "$port" $((RATE / SENDERS)) >"$dir/flood$sender.out" 2>&1 &
    senders+=("$!")
    PIDS+=("$!")
  done

  host_code=0 guest_code=0
  wait "$host" || host_code=$?
  wait "$guest" || guest_code=$?
  sides="$(said "$dir" host "$host_code"), $(said "$dir" guest "$guest_code")"
  drops=$(socket_drops "$port")
  load=$(cut -d ' ' -f 1 /proc/loadavg)
  kill -TERM "${senders[@]}" 2>/dev/null || true
  wait "${senders[@]}" 2>/dev/null || true
  kill -TERM "$service" 2>/dev/null || true
  wait "$service" 2>/dev/null || true
  reached=$(cat "$dir"/flood*.out | awk -v drops="${drops:-0}" '/^sent/ { sent += $2; if ($4 > seconds) seconds = $4 }
    END { printf "%d forged requests at %.0f a second; the kernel dropped %d datagrams at the service'"'"'s socket (%.0f %%)",
          sent, (seconds > 0 ? sent / seconds : 0), drops, (sent > 0 ? 100 * drops / sent : 0) }')

  verdict=lost
  if [ "$host_code" -eq 0 ] && [ "$guest_code" -eq 0 ] &&
    [ "$(tail -n 1 "$dir/host.out")" = "$(tail -n 1 "$dir/guest.out")" ]; then
    verdict=kept
    kept=$((kept + 1))
  fi
  echo "online_flood_soak: run $run: match $verdict; $reached; $sides; load $load"
done
flood="$RATE requests a second from $SENDERS senders"
[ "$RATE" -eq 0 ] && flood="as fast as $SENDERS senders go"
echo "online_flood_soak: $kept of $COUNT matches kept under a flood of forged connect requests, $flood"
[ "$kept" -eq "$COUNT" ]
