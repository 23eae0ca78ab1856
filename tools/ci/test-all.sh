#!/usr/bin/env bash
# Builds everything and runs every test, then builds the parallel tests under ThreadSanitizer in a
# folder of their own and runs them: a failing test or a data race fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

./setup.sh
cmake -S . -B build -G Ninja
cmake --build build
ctest --test-dir build -j"$(nproc)" --timeout 600 --output-on-failure
tools/ci/race-tests.sh build-tsan
