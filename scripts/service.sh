#!/usr/bin/env bash
# service.sh BUILD_DIR: makes sure a lobby and relay service answers where the game will look for
# it, before the game starts. GRAVNOR_SERVICE names the address (default 127.0.0.1:47310); when it
# is this machine's own (localhost or 127.x.x.x) and no service answers there within a second,
# starts BUILD_DIR/gravnor-service in the background, in a session of its own so that it outlives
# the game, with the board definitions of BUILD_DIR/data and an idle stop after 300 s, and waits up
# to 3 s for it to answer. Another machine's address, or "local" (the service inside the game),
# starts nothing. The service's messages go to $XDG_DATA_HOME/gravnor/service/service.log
# (default ~/.local/share/...). Exit 1 when the started service does not answer: the game then
# plays offline and keeps trying.
set -uo pipefail

build=${1:?usage: service.sh BUILD_DIR}
service="$build/gravnor-service"
address=${GRAVNOR_SERVICE:-127.0.0.1:47310}
idle_stop_s=300
answer_wait_s=3

[[ $address == local ]] && exit 0
host=${address%:*}
[[ $host == localhost || $host == 127.* ]] || exit 0
"$service" --ping "$address" && exit 0

log_dir="${XDG_DATA_HOME:-$HOME/.local/share}/gravnor/service"
mkdir -p "$log_dir"
setsid nohup "$service" --listen "$address" --defs "$build/data/online/boards.txt" \
  --exit-when-idle "$idle_stop_s" </dev/null >/dev/null 2>>"$log_dir/service.log" &

deadline=$((SECONDS + answer_wait_s))
while ((SECONDS < deadline)); do
  "$service" --ping "$address" && exit 0
done
echo "service.sh: gravnor-service does not answer at $address; see $log_dir/service.log" >&2
exit 1
