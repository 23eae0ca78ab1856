// The damage grading of a 3-minute stereo 44.1 kHz master with replay copies: seconds of the
// rendering and loudness pass and of the grading pass (the perceptual model), the grading pass
// as a multiple of real time, and peak memory against the plan's bytes + replayBytes.
#include "core/damage/Damage.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using korvane::session::detail::Damage;
using korvane::session::detail::DamageJobState;

// White noise through three one-pole low-passes, summed with a little of the unfiltered noise. The
// seed is taken by value, so equal seeds give equal samples; the caller passes 1 and 2 to make the
// two channels differ.
std::vector<float> pinkish(std::size_t frames, std::uint32_t seed)
{
    std::vector<float> out(frames);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        const double w = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = static_cast<float>((b0 + b1 + b2 + w * 0.1848) * 0.08);
    }
    return out;
}

void gradeStereoMaster(benchmark::State& state)
{
    const double seconds = 180.0;
    const std::size_t frames = static_cast<std::size_t>(44100.0 * seconds);
    const std::vector<float> left = pinkish(frames, 1);
    const std::vector<float> right = pinkish(frames, 2);
    // Only pointers are handed on; the vectors stay in this scope, which outlasts every job made
    // in the loop.
    const float* source[2] = {left.data(), right.data()};
    const auto plan = Damage::plan(44100, frames, 2, korvane::mastering::MasteringChainConfig{});
    if (!plan.possible) {
        state.SkipWithError("plan refused");
        return;
    }
    korvane::mastering::MasteringChainParams params{};
    params.inputGainDb = 6.0;
    double renderSeconds = 0.0;
    double gradeSeconds = 0.0;
    for (auto _ : state) {
        // A new job and chain for each iteration, so no state carries over. Making them and the
        // begin call fall before t0 and so outside both pass times, though the benchmark's own
        // time includes them.
        auto job = std::make_unique<Damage>();
        auto chain = std::make_unique<korvane::mastering::MasteringChain>();
        if (!job->begin(plan, *chain, params, source, frames, 2, true)) {
            state.SkipWithError("begin refused");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        bool done = false;
        // Stepping stops as soon as the job reports grading, and the step that brings this about
        // counts as rendering. The check of done also ends the loop if the job finishes without
        // being seen in that state; the grading time is then close to zero.
        while (!done && job->state != DamageJobState::grading)
            done = job->step(1024);
        const auto t1 = std::chrono::steady_clock::now();
        while (!done)
            done = job->step(1024);
        const auto t2 = std::chrono::steady_clock::now();
        renderSeconds += std::chrono::duration<double>(t1 - t0).count();
        gradeSeconds += std::chrono::duration<double>(t2 - t1).count();
        korvane::session::MasterDamage damage{};
        job->publish(damage);
        benchmark::DoNotOptimize(damage);
    }
    // Both pass times are sums over the iterations, so they are divided by their number. The
    // real-time multiple scales the audio length likewise: 180 s graded once in 9 s gives 20.
    const double n = static_cast<double>(state.iterations());
    state.counters["renderPassSeconds"] = renderSeconds / n;
    state.counters["gradingPassSeconds"] = gradeSeconds / n;
    state.counters["gradingXRealTime"] = seconds * n / gradeSeconds;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The process peak also holds the two source channels, 7,938,000 floats each or about 61 MiB
    // together, so it isn't the job's memory alone when set against the plan's figure.
    state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["planMiB"] = static_cast<double>(plan.bytes + plan.replayBytes) / 1048576.0;
}

} // namespace

// Fixed at one iteration, so the averages above rest on a single grading.
BENCHMARK(gradeStereoMaster)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
