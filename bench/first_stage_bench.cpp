// The first measurement stage of a 3-minute stereo 44.1 kHz source, stepped to its end: the
// loudness meter, the clip runs and the loudness measurement. Reports the multiple of real time,
// the process's peak resident memory and the allocations made while the source was fed (none
// expected: everything is sized before the feed).
#include "bench/StereoLoad.h"
#include "bench/CountingAllocator.h"
#include "core/session/Session.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

using bench::allocations;

namespace {

using namespace korvane::session;

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 180.0;
constexpr std::uint64_t kFrames = static_cast<std::uint64_t>(kSeconds) * kRate;

struct Source
{
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
    const float* channels[2] = {left.data(), right.data()};

    Source()
    {
        std::mt19937 rng(11);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::uint64_t i = 0; i < kFrames; ++i)
        {
            // A tone driven into clipping now and then, over noise.
            const double swell = 0.6 + 0.5 * std::sin(2.0 * M_PI * 0.2 * double(i) / kRate);
            const auto tone = static_cast<float>(swell * std::sin(2.0 * M_PI * 220.0 * double(i) / kRate));
            left[i] = std::fmax(-1.0f, std::fmin(1.0f, tone + noise(rng)));
            right[i] = std::fmax(-1.0f, std::fmin(1.0f, tone - noise(rng)));
        }
    }

    command::Load load() const { return bench::stereoLoad(channels, kFrames, kRate, "three minutes.wav"); }
};

// Runs a one-second source's first stage once, so that process-wide tables the meters build
// on their first use are not counted as allocations of the timed runs.
void warmUp(const Source& source)
{
    command::Load load = source.load();
    load.pcm.frames = kRate;
    std::unique_ptr<Session> s = Session::create().session;
    if (s->apply(load).code != 0)
        return;
    while (s->firstStageRunning())
        s->stepMeasurements();
}

void firstStage(benchmark::State& state)
{
    static const Source source;
    warmUp(source);
    const command::Load load = source.load();
    std::uint64_t whileFeeding = 0;
    std::uint64_t calls = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<Session> s = Session::create().session;
        if (s->apply(load).code != 0)
            state.SkipWithError("the Load was refused");
        state.ResumeTiming();
        while (s->firstStageRunning())
        {
            const Phase before = s->jobProgress(s->measurementJob());
            const std::uint64_t counted = allocations.load(std::memory_order_relaxed);
            s->stepMeasurements();
            ++calls;
            const Phase after = s->jobProgress(s->measurementJob());
            // Calls after the three prepares that stay in the feed.
            if (before.step >= 3 && before.kind == PhaseKind::scan && after.kind == PhaseKind::scan)
                whileFeeding += allocations.load(std::memory_order_relaxed) - counted;
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["xRealtime"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
    state.counters["callsPerRun"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
    state.counters["allocationsWhileFeeding"] = static_cast<double>(whileFeeding);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryKiB"] = static_cast<double>(usage.ru_maxrss);
}

} // namespace

BENCHMARK(firstStage)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
