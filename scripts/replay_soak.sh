#!/usr/bin/env bash
# The replays' soak: for seeds 1 to N (default 1000) the battle runner records the team match with
# both sides on random input of that seed, then plays the recording back; both runs must print one
# digest. Builds the runner in the release build (build/) first, or uses BATTLE_RUN when it names a
# runner. Prints a line every 50 seeds and a summary; stops at the first mismatch (exit 1), naming
# the seed and keeping its files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

COUNT="${1:-1000}"
TEAMS="0,1,2/2,0,1"
PROGRESS_EVERY=50
if ! [[ "$COUNT" =~ ^[0-9]+$ ]] || [ "$COUNT" -lt 1 ]; then
  echo "usage: scripts/replay_soak.sh [N]   (N seeds, 1000 when not given)" >&2
  exit 2
fi

RUNNER="${BATTLE_RUN:-}"
if [ -z "$RUNNER" ]; then
  configure build
  cmake --build "$ROOT/build" -j "$JOBS" --target battle_run
  RUNNER="$ROOT/build/tools/battle_run"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/replay_soak.XXXXXX")

# The digest a run printed last; empty when it printed none.
digest_of() { sed -n 's/^digest \([0-9a-f]*\)$/\1/p' "$1" | tail -n 1; }

# Stops at the seed's failure, keeping its files for a look.
fail() {
  echo "replay_soak: seed $1: $2 (files in $WORK)" >&2
  exit 1
}

start=$(date +%s)
for seed in $(seq 1 "$COUNT"); do
  replay="$WORK/seed$seed.inf"
  "$RUNNER" --teams "$TEAMS" --seed "$seed" --input "random:$seed" --record-replay "$replay" \
    --trace "$WORK/seed$seed.record.trace" >"$WORK/seed$seed.record.out" 2>&1 ||
    fail "$seed" "the recording failed: $(tail -n 3 "$WORK/seed$seed.record.out")"
  "$RUNNER" --play-replay "$replay" --trace "$WORK/seed$seed.play.trace" >"$WORK/seed$seed.play.out" 2>&1 ||
    fail "$seed" "the playback failed: $(tail -n 3 "$WORK/seed$seed.play.out")"
  recorded=$(digest_of "$WORK/seed$seed.record.out")
  played=$(digest_of "$WORK/seed$seed.play.out")
  if [ -z "$recorded" ] || [ "$recorded" != "$played" ]; then
    fail "$seed" "the playback's digest ${played:-(none)} is not the recording's ${recorded:-(none)}"
  fi
  rm -f "$WORK/seed$seed".*
  if [ $((seed % PROGRESS_EVERY)) -eq 0 ] || [ "$seed" -eq "$COUNT" ]; then
    echo "replay_soak: $seed of $COUNT seeds played back as recorded ($(($(date +%s) - start)) s)"
  fi
done
rm -rf "$WORK"
echo "replay_soak: all $COUNT seeds played back with the recording's digest"
