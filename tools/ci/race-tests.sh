#!/usr/bin/env bash
# Builds the tests that step work on several threads with ThreadSanitizer (VANTREL_TSAN) in the
# folder named (build-tsan by default) as one program, race_tests, and runs them: the unit crew and
# the staged ring, the units against the whole, the same bytes from 1, 2 and 8 workers, a stop in
# each phase, the pool's real masters and its damage stops' tries made ahead, check on every core,
# the measuring pool and the MCP server's work. A data race ends its test with a report and fails
# the run. A second word, build or run, does only that half (tools/ci/test-all.sh builds while the
# normal tests run).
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

# One test a line, as ctest names it (suite.test); a name ending in a dot takes the whole suite.
tests=(
  # The crew, the pool that lends it workers, the ring by which units hand blocks on.
  UnitCrew.
  MasterPool.
  MasterBoard.AWaiterWakesWhenAWorkerEndsTheLastJob
  StagedRing.
  # Units stepped on threads against the whole on one thread.
  Passes/SolvePassInUnits.
  Rule4Probe.BlocksHandedThroughTheRingMeasureAsBlocksTakenAtOnce
  Rule4Probe.AChainsFrontInTwoUnitsMeasuresAsTheWholeFront
  MasterMetering.ThePartsInRoundsMeterAsTheStepsDoBitForBit
  MasterJob.TheSameMasterForEveryStepBudgetRunAndThread
  MasterJob.APeaksOnlyRenderInUnitsIsTheRenderOnOneThreadBitForBit
  SourceAnalyserUnits.UnitsSteppedOnThreadsLeaveTheResultsOfTheSessionsOwnStage
  SessionNeedles.AJobInUnitsMeasuresTheSameWhetherItsRoundsRunOnThreadsOrAreLeftToItsSteps
  SessionStep.TwoSessionsOnTwoThreadsMeasureAsOneAlone
  MeasuredSource.AnalysersSpreadOverAnyNumberOfThreadsGiveTheSameAnalysis
  MeasuredSource.ACancelWhileTheAnalysersRunStopsEveryUnitAndLeavesNoAnalysis
  # A damage stop's tries on threads sharing their saturation probes; its tries made ahead on idle
  # workers; a knee fit's rounds (--precise).
  StopProbes.TriesOnThreadsSharingTheirProbesDeliverTheirOwnMasters
  DamageRoundsAhead.
  KneeRounds.AStepBackDeliversTheGentlerMasterWithItsLines
  KneeRounds.FitsThatDeliverNothingEndWithFitted
  # The pool's real masters: graded in the background, the grading spread over workers, the kept
  # try handed ahead, a cancel while gentler tries are made ahead, the bars (on the short programme).
  MasterPoolMasters.
  # check on every core (1, 2 and 8 workers, one mix a test); the measuring pool; the MCP server's
  # calls run, queued and cancelled on its worker.
  Mixes/CheckCommandOn.
  TrackMeasurerPool.
  McpServerWork.
  # The same bytes from 1, 2 and 8 workers, one source a test; a stop in each phase (on the short
  # programme).
  Sources/MasterWorkersOf.
  MasterWorkers.
)
pattern=""
for t in "${tests[@]}"; do
  t="^${t//./\\.}"
  [[ "$t" == *'\.' ]] || t="$t\$"
  # A test renamed or gone must not leave the race run quietly smaller.
  if ctest --test-dir "$folder" -N -R "$t" | grep -q "^Total Tests: 0"; then
    echo "race-tests: no test matches $t" >&2
    exit 1
  fi
  pattern+="${pattern:+|}$t"
done

# The waits of the tests stretch by this factor (ThreadSanitizer slows every thread down), and the
# masters of whole programmes take short ones.
export VANTREL_TEST_PATIENCE="${VANTREL_TEST_PATIENCE:-10}"
export VANTREL_TEST_SHORT_PROGRAMME=1
# history_size=7 keeps enough of every thread's past that a report names both of its accesses.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=7 ${TSAN_OPTIONS:-}"
# Without address space layout randomisation: ThreadSanitizer refuses some kernels' layouts.
setarch "$(uname -m)" -R \
  ctest --test-dir "$folder" -R "$pattern" -j"$(nproc)" --timeout 1800 --output-on-failure
