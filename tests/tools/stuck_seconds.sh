# stuck_seconds BASE: BASE seconds stretched by the build's factor (GRAVNOR_TEST_BUILD_SCALE, which
# ctest sets: larger under the sanitizers) and the runner's own (GRAVNOR_TEST_TIME_SCALE, for a
# machine busier still): the deadline that only ends a test's wait that is truly stuck. Sourced by
# the shell tests.
stuck_seconds() {
  awk -v build="${GRAVNOR_TEST_BUILD_SCALE:-1}" -v runner="${GRAVNOR_TEST_TIME_SCALE:-1}" -v base="$1" \
    'BEGIN { if (build + 0 <= 0) build = 1; if (runner + 0 <= 0) runner = 1; printf "%d", base * build * runner }'
}
