# The helpers of the two-process tests: a work folder and the processes started, all killed and
# removed when the test ends however it ends; failing with what the processes said; waits on the
# processes' own progress; a gravnor-service on a free loopback port; an online_peer of a run.
# Sourced by a test after it has set PEER and FRAME_MS (the online_peer program and its frame
# length) when it starts peers.
#
# A wait runs until its condition holds, however slowly the machine lets the processes go. It
# gives up only when the run is stuck: none of the run's processes has written a line (its output,
# its errors, its checksums) for STUCK_S seconds: five minutes stretched by the build's and the
# runner's factors (stuck_seconds.sh). A battle runner says nothing while its match is fought, and
# a match of random inputs can run to its rounds' time-outs, two minutes and more on a busy machine.
WORK=$(mktemp -d)
readonly WORK
STARTED=()
SERVICE_PID=""
PORT=""
source "$(dirname "${BASH_SOURCE[0]}")/stuck_seconds.sh"
STUCK_S=$(stuck_seconds 300)
readonly STUCK_S

cleanup() {
  for pid in "${STARTED[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Prints what the processes of a run said, then fails the test.
fail() {
  echo "FAIL: $*" >&2
  for file in "$WORK"/*/*.out "$WORK"/*/*.err; do
    [ -s "$file" ] && { echo "---- ${file#"$WORK"/}" >&2; tail -n 20 "$file" >&2; }
  done
  exit 1
}

# progress RUN: the bytes the run's processes have written so far (their output, errors and
# checksums): it grows while any of them still gets on.
progress() {
  local dir="$WORK/$1"
  stat -c %s "$dir"/*.out "$dir"/*.err "$dir"/*.sum 2>/dev/null | awk '{ total += $1 } END { print total + 0 }'
}

# await RUN WHAT COMMAND...: runs COMMAND until it succeeds. Fails the test, naming WHAT it waited
# for and the progress it saw last, once the run has been stuck for STUCK_S seconds.
await() {
  local run=$1 what=$2
  shift 2
  local seen=-1 since=$SECONDS now
  until "$@"; do
    now=$(progress "$run")
    if [ "$now" != "$seen" ]; then
      seen=$now since=$SECONDS
    elif [ $((SECONDS - since)) -ge "$STUCK_S" ]; then
      fail "$run: stuck waiting for $what: no process of the run wrote anything for $STUCK_S s (at $seen bytes)"
    fi
    sleep 0.1
  done
}

# gone PID: the process has ended.
gone() { ! kill -0 "$1" 2>/dev/null; }

# wait_gone RUN WHAT PID: waits until the process has ended.
wait_gone() { await "$1" "$2 to end" gone "$3"; }

# finish_side RUN ACCOUNT PID EXPECTED: the side ends, with the EXPECTED code.
finish_side() {
  wait_gone "$1" "$2" "$3"
  wait "$3"
  local code=$?
  [ "$code" -eq "$4" ] || fail "$1: $2 exited $code, not $4"
}

# has_whole_line FILE TEXT: a line of FILE is TEXT.
has_whole_line() { grep -qx -- "$2" "$1" 2>/dev/null; }

# wait_line RUN FILE TEXT: waits until a line of FILE is TEXT.
wait_line() { await "$1" "the line '$3' in ${2#"$WORK"/}" has_whole_line "$2" "$3"; }

# port_said RUN PID FILE: the service has said its port (the first line of FILE; sets PORT); fails
# the test when the service ended first.
port_said() {
  PORT=$(head -n 1 "$3" 2>/dev/null)
  [ -n "$PORT" ] && return 0
  kill -0 "$2" 2>/dev/null || fail "$1: the service ended before it said its port"
  return 1
}

# start_service RUN [SERVICE OPTIONS...]: a service (the test's $SERVICE) on a free loopback port
# with a records file of the run's own, and board definitions of its own unless the options name
# some; sets SERVICE_PID and PORT.
start_service() {
  local run=$1
  local dir="$WORK/$run"
  shift
  mkdir -p "$dir"
  local defs=(--defs "$dir/boards.txt")
  [[ " $* " == *" --defs "* ]] && defs=()
  printf 'gravnor-boards 1\nboard "Player Rank" desc number\n' >"$dir/boards.txt"
  "$SERVICE" --listen 127.0.0.1:0 --print-port --db "$dir/records.db" "${defs[@]}" "$@" \
    >"$dir/service.out" 2>"$dir/service.err" &
  SERVICE_PID=$!
  STARTED+=("$SERVICE_PID")
  await "$run" "the service's port" port_said "$run" "$SERVICE_PID" "$dir/service.out"
}

# stop_service RUN: the service ends on SIGTERM.
stop_service() {
  kill -TERM "$SERVICE_PID"
  wait_gone "$1" "the service (on SIGTERM)" "$SERVICE_PID"
}

# start_peer RUN ROLE: one online_peer with a data home and an account of its own; sets PEER_PID.
PEER_PID=""
start_peer() {
  local dir="$WORK/$1"
  mkdir -p "$dir/$2-home"
  XDG_DATA_HOME="$dir/$2-home" GRAVNOR_ACCOUNT="$2" GRAVNOR_SERVICE="127.0.0.1:$PORT" \
    "$PEER" --role "$2" --frame-ms "$FRAME_MS" >"$dir/$2.out" 2>"$dir/$2.err" &
  PEER_PID=$!
  STARTED+=("$PEER_PID")
}
