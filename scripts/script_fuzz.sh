#!/usr/bin/env bash
# The script-API fuzzer's long pass: every door of the fuzzer (tests/fuzz/script_api_fuzz_test.cpp),
# seed after seed, on the release build (build/), or with --sanitized on the AddressSanitizer and
# UBSan build (build-asan/), in several jobs side by side until the minutes given have passed; then its figures (doors, minutes, seeds, faults found) and one line a fault
# with its door and seed, the fault's run kept in the work folder. A fault's run again, each call
# of the driver printed before it is made:
#   GRAVNOR_SCRIPT_FUZZ_SEEDS=<seed>:1 GRAVNOR_SCRIPT_FUZZ_TRACE=1 \
#     build/tests/fuzz/script_api_fuzz_tests --gtest_filter='*/<door>'
# Usage: scripts/script_fuzz.sh [--sanitized] [MINUTES (30)] [JOBS (half the cores)] [FIRST SEED (1000)]
# Exit code: 0 when no fault was found, 1 when one was.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD=build
BUILD_OPTIONS=()
if [ "${1:-}" = "--sanitized" ]; then
  shift
  BUILD=build-asan
  BUILD_OPTIONS=(-DGRAVNOR_ASAN=ON -DGRAVNOR_WERROR=ON)
  export ASAN_OPTIONS="detect_stack_use_after_return=0 verify_asan_link_order=0"
  export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp print_suppressions=0"
fi
MINUTES="${1:-30}"
FUZZ_JOBS="${2:-$(( (JOBS + 1) / 2 ))}"
FIRST_SEED="${3:-1000}"
for number in "$MINUTES" "$FUZZ_JOBS" "$FIRST_SEED"; do
  if ! [[ "$number" =~ ^[0-9]+$ ]] || [ "$number" -lt 1 ]; then
    echo "usage: scripts/script_fuzz.sh [--sanitized] [MINUTES] [JOBS] [FIRST SEED]   (whole numbers from 1)" >&2
    exit 2
  fi
done

configure "$BUILD" "${BUILD_OPTIONS[@]}"
cmake --build "$ROOT/$BUILD" -j "$JOBS" --target script_api_fuzz_tests gravnor game_data
FUZZER="$ROOT/$BUILD/tests/fuzz/script_api_fuzz_tests"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/script_fuzz.XXXXXX")

# The doors: the names of the fuzzer's cases.
mapfile -t DOORS < <("$FUZZER" --gtest_list_tests | sed -n 's/^  [A-Za-z0-9]*\/\([A-Za-z0-9]*\).*/\1/p')
END=$(( $(date +%s) + MINUTES * 60 ))

# fuzz_job J: door after door, the job's seeds in turn (first + J, then every FUZZ_JOBS-th), until
# the end; each seed's verdict line goes to the job's log, a fault's whole run to a file of its own.
fuzz_job() {
  local job=$1 seed=$(( FIRST_SEED + $1 )) door out
  while [ "$(date +%s)" -lt "$END" ]; do
    for door in "${DOORS[@]}"; do
      [ "$(date +%s)" -lt "$END" ] || break
      out="$WORK/run-$job.out"
      GRAVNOR_SCRIPT_FUZZ_SEEDS="$seed:1" "$FUZZER" --gtest_filter="*/$door" >"$out" 2>&1 || true
      grep -a '^script fuzz: door [A-Za-z0-9]* seed ' "$out" >>"$WORK/verdicts-$job.txt" ||
        echo "script fuzz: door $door seed $seed: FAULT the fuzzer said no verdict" >>"$WORK/verdicts-$job.txt"
      if ! grep -aq ': passed$' "$out"; then cp "$out" "$WORK/fault-$door-$seed.out"; fi
    done
    seed=$(( seed + FUZZ_JOBS ))
  done
}

echo "script_fuzz: ${#DOORS[@]} doors, $FUZZ_JOBS jobs, $MINUTES minutes, seeds from $FIRST_SEED on $BUILD/; work in $WORK"
started=$(date +%s)
for job in $(seq 0 $(( FUZZ_JOBS - 1 ))); do fuzz_job "$job" & done
wait
elapsed=$(( $(date +%s) - started ))

cat "$WORK"/verdicts-*.txt >"$WORK/verdicts.txt"
seeds=$(grep -ac ': \(passed\|FAULT .*\)$' "$WORK/verdicts.txt" || true)
faults=$(grep -ac ': FAULT ' "$WORK/verdicts.txt" || true)
printf 'script_fuzz: doors %d, minutes %d.%d, seeds %d, faults found %d\n' "${#DOORS[@]}" $(( elapsed / 60 )) \
  $(( elapsed % 60 * 10 / 60 )) "$seeds" "$faults"
grep -a ': FAULT ' "$WORK/verdicts.txt" | sort || true
[ "$faults" -eq 0 ]
