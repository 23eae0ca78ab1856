#!/usr/bin/env bash
# Builds everything and runs every test, then builds the parallel tests under ThreadSanitizer in a
# folder of their own and runs them, then builds the fuzz targets with Clang and fuzzes each for a
# minute: a failing test, a test that starts threads unmarked, a data race, a corpus under its
# coverage floor or an input that crashes fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

./setup.sh
cmake -S . -B build -G Ninja
cmake --build build
ctest --test-dir build -j"$(nproc)" --timeout 600 --output-on-failure
tools/ci/race-tests.sh build-tsan
tools/ci/fuzz-tests.sh build-fuzz
