# What the online soaks share (sourced after common.sh by scripts/online_soak.sh and
# scripts/online_flood_soak.sh): the release build's programs, the work folder with the processes
# to stop when the soak ends, and a gravnor-service on loopback with its port.

# Seconds the service may take to say its port.
PORT_WAIT=5

# soak_build TARGET...: builds the targets in the release build (build/).
soak_build() {
  configure build
  cmake --build "$ROOT/build" -j "$JOBS" --target "$@"
}

# soak_work NAME [keep]: a fresh work folder in WORK and the processes to kill at the end in PIDS;
# the folder goes at the end unless "keep" is given (a failed soak keeps its files for a look).
soak_work() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  PIDS=()
  if [ "${2:-}" = keep ]; then
    trap 'for pid in "${PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done' EXIT
  else
    trap 'for pid in "${PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done; rm -rf "$WORK"' EXIT
  fi
}

# start_service DIR [OPTION...]: $SERVICE on loopback with its records and one board in DIR and the
# options given; its pid in SERVICE_PID and its port in PORT. False when it said no port within
# PORT_WAIT seconds.
start_service() {
  local dir="$1"
  shift
  printf 'gravnor-boards 1\nboard "Player Rank" desc number\n' >"$dir/boards.txt"
  "$SERVICE" --listen 127.0.0.1:0 --print-port --db "$dir/records.db" --defs "$dir/boards.txt" "$@" \
    >"$dir/service.out" 2>"$dir/service.err" &
  SERVICE_PID=$!
  PIDS+=("$SERVICE_PID")
  PORT=""
  for _ in $(seq $((PORT_WAIT * 20))); do
    PORT=$(head -n 1 "$dir/service.out" 2>/dev/null || true)
    [ -n "$PORT" ] && return 0
    sleep 0.05
  done
  return 1
}
