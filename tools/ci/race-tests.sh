#!/usr/bin/env bash
# Builds every test program that holds a test marked THREADED_TEST (tools/testing/ThreadedTest.h)
# with ThreadSanitizer (VANTREL_TSAN) in the folder named (build-tsan by default), the target
# race_tests, and runs every marked test, side by side on every processor. A data race ends its
# test with a report and fails the run; so does a mark with no test in the run. A second word,
# build or run, does only that half (tools/ci/test-all.sh builds while the normal tests run).
set -euo pipefail
cd "$(dirname "$0")/../.."
folder="${1:-build-tsan}"
half="${2:-both}"
case "$half" in build|run|both) ;; *) echo "race-tests: the second word is build or run, not $half" >&2; exit 2 ;; esac

if [ "$half" != run ]; then
  cmake -S . -B "$folder" -G Ninja -DVANTREL_TSAN=ON
  cmake --build "$folder" --target race_tests
fi
[ "$half" != build ] || exit 0

# The run is every marked test: build-tsan/race-marks.txt (tools/ci/RaceTests.cmake) names each
# mark with its program. Every mark must have its test in the run (one ctest test, or one a
# parameter for a parameterised test): a program left out of the build or a test its program does
# not hold fails here, so the run cannot quietly grow smaller than the marks.
marks="$folder/race-marks.txt"
[ -s "$marks" ] || { echo "race-tests: $marks is missing or empty: configure $folder with -DVANTREL_TSAN=ON" >&2; exit 1; }
listed=$(mktemp)
trap 'rm -f "$listed"' EXIT
# "number name" of every test the tree holds.
ctest --test-dir "$folder" -N | sed -n 's/^ *Test *#\([0-9]*\): /\1 /p' >"$listed"
numbers=""
missing=0
count=0
while read -r program test kind where; do
  suite="${test%%.*}"
  name="${test#*.}"
  if [ "$kind" = parameterised ]; then
    t="^[0-9]+ ([^/]+/)?${suite}\\.${name}/"
  else
    t="^[0-9]+ ${suite}\\.${name}\$"
  fi
  found=$(grep -E "$t" "$listed" | cut -d' ' -f1 | paste -sd, || true)
  if [ -z "$found" ]; then
    echo "race-tests: $test (marked in $where) has no test in the race run ($program)" >&2
    missing=$((missing + 1))
    continue
  fi
  numbers+="${numbers:+,}$found"
done <"$marks"
[ "$missing" = 0 ] || { echo "race-tests: $missing marked test(s) missing from the race run" >&2; exit 1; }
count=$(tr , '\n' <<<"$numbers" | sort -un | wc -l)
echo "race-tests: $(wc -l <"$marks") marks, $count tests"

# The waits of the tests stretch by this factor (ThreadSanitizer slows every thread down), and the
# masters of whole programmes take short ones.
export VANTREL_TEST_PATIENCE="${VANTREL_TEST_PATIENCE:-10}"
export VANTREL_TEST_SHORT_PROGRAMME=1
# history_size=7 keeps enough of every thread's past that a report names both of its accesses.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=7 ${TSAN_OPTIONS:-}"
# Without address space layout randomisation: ThreadSanitizer refuses some kernels' layouts.
setarch "$(uname -m)" -R \
  ctest --test-dir "$folder" -I "0,0,0,$numbers" -j"$(nproc)" --timeout 1800 --output-on-failure
