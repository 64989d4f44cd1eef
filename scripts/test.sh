#!/usr/bin/env bash
# Builds and runs every test: the whole suite, then the threading tests again under
# ThreadSanitizer. Sets the machine up first when something is missing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

echo "==> Building (build/)"
configure build -DGRAVNOR_WERROR=ON
cmake --build "$ROOT/build" -j "$JOBS"
echo "==> Running the tests"
ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS"

echo "==> Building the threading tests under ThreadSanitizer (build-tsan/)"
configure build-tsan -DGRAVNOR_TSAN=ON -DGRAVNOR_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build-tsan" -j "$JOBS" --target thread_tests
echo "==> Running the threading tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$ROOT/build-tsan" -L threads --output-on-failure -j "$JOBS"
