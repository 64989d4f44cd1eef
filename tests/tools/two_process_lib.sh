# The helpers of the two-process tests: a work folder and the processes started, all killed and
# removed when the test ends however it ends; failing with what the processes said; waits with
# deadlines; a gravnor-service on a free loopback port; an online_peer of a run. Sourced by a test
# after it has set PORT_WAIT (seconds to wait for the service's port), and PEER and FRAME_MS (the
# online_peer program and its frame length) when it starts peers.
WORK=$(mktemp -d)
readonly WORK
STARTED=()
SERVICE_PID=""
PORT=""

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

# now_ds: the time in tenths of a second.
now_ds() { echo $(( $(date +%s%N) / 100000000 )); }

# wait_gone PID SECONDS: true once the process has ended, false when it still runs at the deadline.
wait_gone() {
  local deadline=$(( $(now_ds) + $2 * 10 ))
  while kill -0 "$1" 2>/dev/null; do
    [ "$(now_ds)" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# finish_side RUN ACCOUNT PID SECONDS EXPECTED: the side ends within SECONDS with the EXPECTED code.
finish_side() {
  wait_gone "$3" "$4" || fail "$1: $2 still runs after $4 s"
  wait "$3"
  local code=$?
  [ "$code" -eq "$5" ] || fail "$1: $2 exited $code, not $5"
}

# wait_line FILE TEXT SECONDS: true once a line of FILE is TEXT.
wait_line() {
  local deadline=$(( $(now_ds) + $3 * 10 ))
  until grep -qx "$2" "$1" 2>/dev/null; do
    [ "$(now_ds)" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# start_service RUN [SERVICE OPTIONS...]: a service (the test's $SERVICE) on a free loopback port
# with a records file and board definitions of the run's own; sets SERVICE_PID and PORT.
start_service() {
  local run=$1
  local dir="$WORK/$run"
  shift
  mkdir -p "$dir"
  printf 'gravnor-boards 1\nboard "Player Rank" desc number\n' >"$dir/boards.txt"
  "$SERVICE" --listen 127.0.0.1:0 --print-port --db "$dir/records.db" --defs "$dir/boards.txt" "$@" \
    >"$dir/service.out" 2>"$dir/service.err" &
  SERVICE_PID=$!
  STARTED+=("$SERVICE_PID")
  local deadline=$(( $(now_ds) + PORT_WAIT * 10 ))
  until PORT=$(head -n 1 "$dir/service.out" 2>/dev/null) && [ -n "$PORT" ]; do
    kill -0 "$SERVICE_PID" 2>/dev/null || fail "$run: the service ended before it said its port"
    [ "$(now_ds)" -ge "$deadline" ] && fail "$run: the service said no port within $PORT_WAIT s"
    sleep 0.05
  done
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
