#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (VANTREL_SANITIZE) in the
# folder named (build-asan by default) and runs every test there under a virtual display. The
# tests' waits stretch tenfold; those that run the program under `ulimit -v` skip.
set -euo pipefail
cd "$(dirname "$0")/../.."
folder="${1:-build-asan}"

cmake -S . -B "$folder" -G Ninja -DVANTREL_SANITIZE=ON
cmake --build "$folder"

export VANTREL_TEST_PATIENCE="${VANTREL_TEST_PATIENCE:-10}"
export LSAN_OPTIONS="suppressions=$PWD/tools/ci/lsan.supp ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}"
xvfb-run -a ctest --test-dir "$folder" -j"$(nproc)" --timeout 1800 --output-on-failure
