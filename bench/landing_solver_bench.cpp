// A whole landing of 3 minutes of stereo 44.1 kHz through the default chain at -14 LUFS under
// -1 dBTP, from the input scan to the confirmed winner, as a multiple of real time, with the
// passes it took, the passes that replayed the pre-limiter cache, the allocations made while
// stepping and the process's peak resident memory; once with the cache and once without.
#include "CountingAllocator.h"

#include "core/mastering/landing/LoudnessSolver.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace korvane::mastering;

// Synthesises one stereo programme, then times a loudness solver that takes it to a confirmed
// result. The chain, render and pass are prepared once and reused. In each iteration begin() hands
// them to the solver with the input and the setup, and step() is repeated until it stops answering
// running. Totals gathered across iterations become per-iteration counters after the loop.
constexpr double kRate = 44100.0;
constexpr std::int32_t kFrames = 3 * 60 * 44100;
constexpr double kPi = 3.141592653589793;

using Planar = std::vector<std::vector<float>>;

/** A kick every half second, a bass line, chords and noise bursts. */
const Planar& programme()
{
    // Built on the first call and kept, with a fixed seed, so both cases read identical samples.
    // land() first calls this before its timed loop, which keeps the synthesis out of the
    // measurement.
    static const Planar p = [] {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 1.0);
        Planar s(2, std::vector<float>(kFrames));
        const double bass[4] = {55.0, 73.42, 65.41, 49.0};
        for (std::int32_t i = 0; i < kFrames; ++i) {
            const double t = i / kRate;
            // Each bass note lasts two seconds and the four repeat every eight: at t = 9 s, 9 / 2
            // truncates to 4, and 4 % 4 picks 55 Hz again.
            const int bar = static_cast<int>(t / 2.0) % 4;
            const double beat = std::fmod(t, 0.5);
            // The phase runs on beat, not t, so every kick starts from zero phase. The frequency
            // term falls from 130 towards 50 as the beat goes on.
            const double kick = std::exp(-beat * 18) * std::sin(2 * kPi * (50 + 80 * std::exp(-beat * 30)) * beat);
            const double line = 0.35 * std::sin(2 * kPi * bass[bar] * t);
            const double chord = 0.08 * (std::sin(2 * kPi * 220 * t) + std::sin(2 * kPi * 277.18 * t));
            const bool burst = std::fmod(t, 1.0) > 0.25 && std::fmod(t, 1.0) < 0.32;
            const double hat = (burst ? 0.2 : 0.01) * noise(rng);
            s[0][static_cast<std::size_t>(i)] = static_cast<float>(0.3 * (2.5 * kick + line + chord + hat));
            // The weaker chord and the inverted noise make the right channel differ from the left.
            s[1][static_cast<std::size_t>(i)] = static_cast<float>(0.3 * (2.5 * kick + line + 0.8 * chord - hat));
        }
        return s;
    }();
    return p;
}

void land(benchmark::State& state)
{
    MasteringChain chain;
    ChainRender render;
    SolvePass pass;
    if (!MasteringChain::prepare(chain, 2, {}, kRate) || !render.prepare(2) || !pass.prepare(chain)) {
        state.SkipWithError("the chain could not be prepared");
        return;
    }
    LoudnessSolver solver;
    solver.runner = &pass;
    solver.cacheBudget = state.range(0) != 0 ? 256u << 20 : 0;
    Planar output(2, std::vector<float>(kFrames));
    // The solver gets raw pointers into these vectors, so they must not be resized while it runs.
    float* out[2] = {output[0].data(), output[1].data()};
    const float* in[2] = {programme()[0].data(), programme()[1].data()};
    SolveSetup setup;
    setup.output = out;
    setup.channels = 2;
    setup.outputFrames = kFrames;
    setup.settings.targetLufs = -14;
    setup.settings.ceilingDbTp = -1;
    setup.settings.ceilingMarginDb = 0;
    setup.settings.passes = 12;

    std::int64_t passes = 0;
    std::int64_t replays = 0;
    std::uint64_t stepAllocations = 0;
    bool landed = true;
    for (auto _ : state) {
        if (!solver.begin(chain, render, MasteringChainParams{}, in, kFrames, kRate, setup)) {
            state.SkipWithError("the landing was refused");
            return;
        }
        // Read after begin(), so what begin() allocates is left out of the count, although its
        // time is measured.
        const std::uint64_t before = bench::allocations.load();
        StepResult r = StepResult::running;
        while (r == StepResult::running)
            r = solver.step(1024);
        stepAllocations += bench::allocations.load() - before;
        // One unconfirmed landing keeps this false for the rest of the run.
        landed = landed && r == StepResult::done;
        passes += solver.passCount;
        replays += solver.cacheReplays;
    }
    if (!landed)
        state.SkipWithError("the landing was not confirmed");
    const auto n = static_cast<double>(state.iterations());
    // 180 s of audio per iteration over the CPU time spent: a landing that takes 6 s reads 30.
    state.counters["xRealtime"] = benchmark::Counter(n * kFrames / kRate, benchmark::Counter::kIsRate);
    state.counters["passes"] = static_cast<double>(passes) / n;
    state.counters["cacheReplays"] = static_cast<double>(replays) / n;
    state.counters["stepAllocations"] = static_cast<double>(stepAllocations) / n;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark of the whole process, so the second case can't read lower than the first.
    state.counters["peakMemoryKiB"] = static_cast<double>(usage.ru_maxrss);
}

} // namespace

BENCHMARK(land)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
