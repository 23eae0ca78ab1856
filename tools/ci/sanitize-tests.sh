#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (VANTREL_SANITIZE) in the
# folder named (build-asan by default) and runs every test there under a virtual display. The
# tests' waits stretch tenfold; those that run the program under `ulimit -v` skip. A report of
# undefined behaviour or a leak fails its test; tools/sanitizers/ holds the suppressions.
set -euo pipefail
cd "$(dirname "$0")/../.."
folder="${1:-build-asan}"

cmake -S . -B "$folder" -G Ninja -DVANTREL_SANITIZE=ON
cmake --build "$folder"

export VANTREL_TEST_PATIENCE="${VANTREL_TEST_PATIENCE:-10}"
# Suppressions of what lies outside this project's code, one place for all (tools/sanitizers/).
export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizers/lsan.supp ${LSAN_OPTIONS:-}"
# A report of undefined behaviour ends its test: halt_on_error for the framework's recoverable
# checks, the project's own code is built with -fno-sanitize-recover.
export UBSAN_OPTIONS="suppressions=$PWD/tools/sanitizers/ubsan.supp print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
xvfb-run -a ctest --test-dir "$folder" -j"$(nproc)" --timeout 1800 --output-on-failure
