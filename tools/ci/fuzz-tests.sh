#!/usr/bin/env bash
# Builds the fuzz targets with Clang, libFuzzer's coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer in the folder named (build-fuzz by default), checks that each corpus
# replayed reaches its floor of edges (the ctest tests labelled fuzz), then fuzzes each target for
# FUZZ_SECONDS (60 by default) side by side. A crash, a leak, undefined behaviour, an input that
# hangs or a corpus under its floor fails the run; what the fuzzer found is left in the folder's
# fuzz-found/ (new inputs) and fuzz-artifacts/ (the input of a failure). A second word, build or
# run, does only that half (tools/ci/test-all.sh builds while the normal tests run).
set -euo pipefail
cd "$(dirname "$0")/../.."
folder="${1:-build-fuzz}"
half="${2:-both}"
case "$half" in build|run|both) ;; *) echo "fuzz-tests: the second word is build or run, not $half" >&2; exit 2 ;; esac
seconds="${FUZZ_SECONDS:-60}"

if [ "$half" != run ]; then
  # Line tables alone (-g1): a report still names every line, and the build is quicker.
  cmake -S . -B "$folder" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DVANTREL_SANITIZE=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  cmake --build "$folder" --target fuzzers
fi
[ "$half" != build ] || exit 0

export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizers/lsan.supp ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="suppressions=$PWD/tools/sanitizers/ubsan.supp print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
ctest --test-dir "$folder" -L '^fuzz$' --output-on-failure

fuzz() {
  local target="$1" corpus="$2"
  mkdir -p "$folder/fuzz-found/$target" "$folder/fuzz-artifacts"
  "$folder/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$folder/fuzz-artifacts/$target-" "$folder/fuzz-found/$target" "$corpus" \
    > "$folder/fuzz-$target.log" 2>&1
}
fuzz source_analysis_fuzzer core/session/fuzz/corpus & analysis=$!
fuzz audio_reader_fuzzer measure/sources/fuzz/corpus & audio=$!
status=0
wait "$analysis" || { echo "fuzz-tests: source_analysis_fuzzer failed" >&2; tail -60 "$folder/fuzz-source_analysis_fuzzer.log" >&2; status=1; }
wait "$audio" || { echo "fuzz-tests: audio_reader_fuzzer failed" >&2; tail -60 "$folder/fuzz-audio_reader_fuzzer.log" >&2; status=1; }
for target in source_analysis_fuzzer audio_reader_fuzzer; do
  grep -E "^#[0-9]+ +DONE|stat::number_of_executed_units" "$folder/fuzz-$target.log" | sed "s/^/$target: /" || true
done
exit "$status"
