// True-peak metering of stereo 44.1 kHz audio: throughput as a multiple of real time, and the
// process's peak resident memory.
#include "core/analysis/TruePeakMeter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
// Ten seconds of audio per channel at kRate: 441000 / 44100 = 10.
constexpr std::int32_t kFrames = 441000;

void truePeakStereo(benchmark::State& state)
{
    const auto block = static_cast<std::int32_t>(state.range(0));
    // The fixed seed gives each run the same noise, so timings can be compared.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> left(kFrames), right(kFrames);
    for (std::int32_t i = 0; i < kFrames; ++i)
    {
        left[static_cast<std::size_t>(i)] = dist(rng);
        right[static_cast<std::size_t>(i)] = dist(rng);
    }
    korvane::analysis::TruePeakMeter meter;
    meter.prepare(block, 2, kRate);
    for (auto _ : state)
    {
        meter.reset();
        for (std::int32_t start = 0; start < kFrames; start += block)
        {
            const float* p[2] = {left.data() + start, right.data() + start};
            // Neither block size divides kFrames, so the last call is shorter: with 1024, 430 full
            // blocks leave 680 frames. Without the min the meter would read past both vectors.
            meter.feed(p, 2, std::min(block, kFrames - start));
        }
        meter.flush();
        benchmark::DoNotOptimize(meter.truePeak);
    }
    // kIsRate divides the seconds of audio metered by the measured time, so 50 iterations count as
    // 500 s.
    state.counters["xRealtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // This is the high-water mark of the whole process, input vectors included, so a later
    // benchmark cannot report less than an earlier one.
    state.counters["peakMemoryKiB"] = static_cast<double>(usage.ru_maxrss);
}

} // namespace

BENCHMARK(truePeakStereo)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
