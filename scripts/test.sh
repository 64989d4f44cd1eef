#!/usr/bin/env bash
# Builds and runs every test: the whole suite under AddressSanitizer and UBSan, then the
# threading tests under ThreadSanitizer. Checks the include layering and the script gate first (a breach fails the run
# once the tests have run too). Sets the machine up first when something is missing.
set -euo pipefail
SETUP_FOR=tests
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

echo "==> Checking the include layering (tools/check_layers.py)"
layering=0
python3 "$ROOT/tools/check_layers.py" || layering=$?
echo "==> Checking that every entry into script passes the script gate (tools/check_script_entries.py)"
python3 "$ROOT/tools/check_script_entries.py" || layering=$?

echo "==> Building every test under AddressSanitizer and UBSan (build-asan/)"
say_first_build build-asan "about 29 minutes on two cores, 8 on eight; the tests then run for about 36 minutes on two cores, 14 on eight"
configure build-asan -DGRAVNOR_ASAN=ON -DGRAVNOR_WERROR=ON
cmake --build "$ROOT/build-asan" -j "$JOBS"
echo "==> Running the tests"
ASAN_OPTIONS="detect_stack_use_after_return=0 verify_asan_link_order=0" \
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp print_suppressions=0" \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$JOBS"

echo "==> Building the threading tests under ThreadSanitizer (build-tsan/)"
say_first_build build-tsan "with its tests, about 17 minutes on two cores, 5 on eight"
configure build-tsan -DGRAVNOR_TSAN=ON -DGRAVNOR_BENCH=OFF -DGRAVNOR_WERROR=ON
cmake --build "$ROOT/build-tsan" -j "$JOBS" --target thread_tests
echo "==> Running the threading tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$ROOT/build-tsan" -L threads --output-on-failure -j "$JOBS"

if [ "$layering" -ne 0 ]; then
  echo "test: the include layering is broken, or an entry into script bypasses the gate (see the checks' lines at the top)" >&2
  exit "$layering"
fi
