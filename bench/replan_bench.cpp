// Replanning over the results of a 10-minute stereo 48 kHz source: the replan that finds its
// fingerprint unchanged (goal under 10 us) and the full rebuild after a hand edit (goal under
// 2 ms). Both must allocate nothing: every heap allocation inside the timed loops is counted.
#include "bench/CountingAllocator.h"
#include "core/planner/DevicePlacement.h"
#include "core/planner/Proposal.h"
#include "core/planner/Replan.h"
#include "core/planner/Rules.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

using bench::allocations;

namespace {

using namespace korvane::session;
using namespace korvane::session::detail;

// Made-up measurement results feed a planner whose state is kept from call to call. Bench fills
// the inputs, places the devices and replans once before any timing, so the loops start from a
// finished plan. One benchmark then repeats the call with nothing changed, the other alters a
// single device value before each call. Both read the allocation counter just before the loop and
// report the difference after it.
constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kFrames = 600ull * kRate;

/** The 14 results of a measured source, with arrays of the sizes a 10-minute source gives. */
struct Results {
    std::array<MeasurementResult, 14> results{};
    std::array<std::vector<MeasurementNumber>, 14> numbers{};
    std::array<std::vector<MeasurementArray>, 14> arrays{};
    // The numbers and arrays keep raw pointers to these strings. A deque leaves its elements in
    // place when it grows at the end; a vector would move them, and a short string kept inside its
    // own object would leave a dangling pointer.
    std::deque<std::string> names;
    std::deque<std::vector<double>> values;

    void number(std::size_t slot, const char* name, double value)
    {
        names.emplace_back(name);
        MeasurementNumber n;
        n.name = names.back().data();
        n.nameLength = names.back().size();
        n.value = value;
        n.hasValue = true;
        n.reason = MeasurementReason::none;
        numbers[slot].push_back(n);
    }

    // Takes v over and describes it as rows of the given number of columns. columns must not be
    // zero and should divide the size: the 1920 band values in 16 columns make 120 rows. The count
    // is read from the stored vector, since v is empty after the move.
    void array(std::size_t slot, const char* name, std::uint32_t columns, std::vector<double> v)
    {
        names.emplace_back(name);
        values.push_back(std::move(v));
        MeasurementArray a;
        a.name = names.back().data();
        a.nameLength = names.back().size();
        a.columns = columns;
        a.count = values.back().size();
        a.rows = a.expectedRows = a.count / columns;
        a.complete = true;
        a.values = values.back().data();
        arrays[slot].push_back(a);
    }

    Results()
    {
        number(0, "integratedLufs", -12.0);
        number(0, "truePeakDb", -0.5);
        number(1, "runCount", 12);
        number(2, "shortTermP95", -9.0);
        number(2, "plrDb", 11.5);
        number(2, "sampleRate", kRate);
        number(3, "hopSamples", 480);
        number(3, "sampleRate", kRate);
        number(3, "bandRangeShare", 0.5);
        number(3, "peakMidi", 40);
        number(3, "crossoverHz", 120);
        std::vector<double> bands(120 * 16, 0.0);
        for (int r = 0; r < 120; ++r) {
            double* row = bands.data() + r * 16;
            row[0] = 16 + r;
            // Column 1 doubles every 12 rows: 20 in row 0, 40 in row 12 and about 19331 in row
            // 119. The divisor 12.0 keeps the fraction that an integer division would drop.
            row[1] = 20.0 * std::exp2(r / 12.0);
            row[11] = r >= 10 ? 5000 : 0;
            row[12] = 0.5;
            row[14] = 6;
            row[15] = 1;
        }
        array(3, "bands", 16, std::move(bands));
        std::vector<double> blocks(60000 * 8, 0.0);
        for (int r = 0; r < 60000; ++r) {
            double* row = blocks.data() + r * 8;
            // Each row starts where the last one ends: 60000 rows of 480 frames make 28800000,
            // exactly kFrames.
            row[0] = r * 480.0;
            row[1] = 480.0;
            // Columns 4 and 5 repeat after 7 and 5 rows, so the same pair of values comes back
            // only every 35 rows.
            row[4] = 1.0 + (r % 7);
            row[5] = 0.1 * (r % 5);
            row[6] = 1.0;
        }
        array(3, "blocks", 8, std::move(blocks));
        number(11, "headlineBpm", 124);
        number(11, "headlineLabel", 3);
        number(12, "runCount", 40);
        number(12, "p90Ms", 1.5);
        number(12, "bassDoseShare", 0.1);
        // Runs last because it stores pointers into the vectors, which a later push_back could
        // reallocate. Slots that were given no numbers or arrays are still marked ready, with
        // counts of 0.
        for (std::size_t i = 0; i < 14; ++i) {
            MeasurementResult& r = results[i];
            r.analyzer = static_cast<std::uint8_t>(i);
            r.status = code(MeasurementStatus::ready);
            r.reason = MeasurementReason::none;
            r.key = 1000 + i;
            r.numbers = numbers[i].data();
            r.numberCount = numbers[i].size();
            r.arrays = arrays[i].data();
            r.arrayCount = arrays[i].size();
        }
    }
};

// Everything one replan call needs, kept together for the length of a benchmark. The entries in
// inputs point into results, so results must live as long as inputs and stay unchanged.
struct Bench {
    Results results;
    PlanInputs inputs;
    Project project;
    ReplanSession session;
    std::unique_ptr<PlanMemory> memory = std::make_unique<PlanMemory>();

    Bench()
    {
        inputs.rules = rules();
        inputs.target = *rules().find("allStreaming");
        inputs.channels = 2;
        inputs.rate = kRate;
        inputs.frames = kFrames;
        inputs.results = results.results;
        inputs.needlesAgree = true;
        project.target = inputs.target;
        session.placed = session.loudnessPassed = session.mandatoryReady = true;
        session.sourceKey = 42;
        // Takes the inputs as its basis, so it comes after they are filled in, and before the
        // first replan, which reads the project.
        placeMachine(inputs, project.devices);
        // This first call is neither timed nor counted. It leaves the session and the memory as a
        // finished plan does, which is what the unchanged replan needs to find.
        replan(*memory, session, inputs, project);
    }
};

// Reports the total over all iterations, not an average, so a single allocation in any one of them
// shows as a figure above 0.
void reportAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}

void BM_ReplanUnchanged(benchmark::State& state)
{
    Bench b;
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        replan(*b.memory, b.session, b.inputs, b.project);
        benchmark::DoNotOptimize(b.memory->view.progress);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_ReplanUnchanged)->Unit(benchmark::kMicrosecond);

void BM_ReplanRebuild(benchmark::State& state)
{
    Bench b;
    const std::uint64_t before = allocations.load();
    double db = 0.0;
    for (auto _ : state) {
        // Runs through 0.5, 1.0, 1.5, 2.0 and 2.5 and starts over, so no two calls in a row see
        // the same value and none can pass as unchanged. These steps are exact in binary, so the
        // comparison with 2.0 does not drift.
        db = db > 2.0 ? 0.5 : db + 0.5;
        b.project.devices.tilt.hand.db = {db, true};
        replan(*b.memory, b.session, b.inputs, b.project);
        benchmark::DoNotOptimize(b.memory->view.textCount);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_ReplanRebuild)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
