#!/usr/bin/env bash
# Builds everything and runs every test, then builds the parallel tests under ThreadSanitizer in a
# folder of their own and runs them, then builds the fuzz targets with Clang and fuzzes each for a
# minute: a failing test, a test that starts threads unmarked, a data race, a
# corpus under its coverage floor or an input that crashes fails the run.
#
# The benchmarks, which no test runs, are left out of the build. The ThreadSanitizer and fuzz
# folders build while the normal tests run, in the idle scheduling class: they take only the
# processors the tests leave idle, so no test waits for them. The race tests start as soon as
# their folder is built, in the same class, so the idle processors of the normal tests' slow tail
# already run them; once the normal tests end, every process of the builds and of the race run
# takes its normal share. The fuzz tree's build and its minute of fuzzing run beside the race
# tests (their slowest tests leave processors idle). The race run's output goes to
# build/race-run.log, the fuzz half's to build/fuzz-run.log; both are shown once the race tests end.
#
# The two background jobs write their exit statuses to files, which the script reads in place of
# `wait`: bash forgets the status of a job that has ended once a later child of its own is given
# the same process id, and the script forks a child for every process it names back in the normal
# class, so a job that ended during the normal tests could read as "not a child of this shell".
set -euo pipefail
cd "$(dirname "$0")/../.."

./setup.sh
cmake -S . -B build -G Ninja -DVANTREL_BENCH=OFF
cmake --build build

log=build/race-and-fuzz-build.log
built=build/race-tests-built
builds_status=build/race-and-fuzz-build.status
race_status=build/race-run.status
rm -f "$built" "$builds_status" "$race_status"
setsid chrt --idle 0 bash -c "(tools/ci/race-tests.sh build-tsan build && touch '$built' && tools/ci/fuzz-tests.sh build-fuzz build)
echo \$? >'$builds_status'" >"$log" 2>&1 &
builds=$!
# The race tests wait for their folder, then run in the idle class until the normal tests end.
setsid chrt --idle 0 bash -c "while [ ! -e '$built' ]; do [ ! -e '$builds_status' ] || exit 3; sleep 1; done
tools/ci/race-tests.sh build-tsan run
echo \$? >'$race_status'" >build/race-run.log 2>&1 &
race=$!
# A failing step leaves no build or test running behind the script.
trap 'kill -- -"$builds" 2>/dev/null || true; [ -z "$race" ] || kill -- -"$race" 2>/dev/null || true' EXIT

# Every process and thread of the process group named back in the normal class (its later
# processes and threads inherit it).
normal_class() {
  local group="$1" stat line fields
  for stat in /proc/[0-9]*/stat; do
    line=$(cat "$stat" 2>/dev/null) || continue
    read -r -a fields <<<"${line##*) }"
    [ "${fields[2]:-}" = "$group" ] || continue
    chrt --all-tasks --other -p 0 "$(basename "$(dirname "$stat")")" 2>/dev/null || true
  done
}

# The exit status a background job wrote, once it has ended; a job gone without writing one (killed)
# counts as failed.
job_status() {
  local pid="$1" file="$2"
  while [ ! -s "$file" ] && kill -0 "$pid" 2>/dev/null; do sleep 1; done
  [ -s "$file" ] || { echo "test-all: a background job (process $pid) ended without its exit status" >&2; return 1; }
  return "$(cat "$file")"
}

builds_failed() {
  tail -80 "$log" >&2
  echo "test-all: the ThreadSanitizer or fuzz build failed (whole output in $log)" >&2
  exit 1
}

ctest --test-dir build -j"$(nproc)" --timeout 600 --output-on-failure
normal_class "$builds"
normal_class "$race"
job_status "$builds" "$builds_status" || builds_failed
fuzz=0
tools/ci/fuzz-tests.sh build-fuzz run >build/fuzz-run.log 2>&1 || fuzz=$?
races=0
job_status "$race" "$race_status" || races=$?
race=""
trap - EXIT
cat build/race-run.log build/fuzz-run.log
[ "$races" = 0 ] || { echo "test-all: the race tests failed (whole output in build/race-run.log)" >&2; exit 1; }
[ "$fuzz" = 0 ] || { echo "test-all: the fuzz tests failed (whole output in build/fuzz-run.log)" >&2; exit 1; }
