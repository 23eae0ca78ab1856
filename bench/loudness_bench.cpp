// Throughput of the BS.1770 loudness meter, as a multiple of real time.
#include "core/analysis/LoudnessMeter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Feeds ten seconds of seeded noise to one meter in blocks, then has it work out the integrated
// loudness in small steps until it reports completion. Preparing the meter, feeding it and
// integrating all fall inside the timed loop, while generating the noise does not.
void feedStereo(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int channels = 2;
    const int block = 4096;
    const int seconds = 10;
    const int frames = static_cast<int>(rate) * seconds;

    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<std::vector<float>> audio(channels, std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& ch : audio)
        for (float& x : ch)
            x = noise(rng);

    korvane::analysis::LoudnessMeter meter;
    for (auto _ : state)
    {
        meter.prepare(channels, rate, frames);
        for (int pos = 0; pos < frames; pos += block)
        {
            const float* p[2] = {audio[0].data() + pos, audio[1].data() + pos};
            // The last block is cut to what remains: at 44.1 kHz, 441000 frames end in a block of
            // 2728.
            meter.feed(p, channels, std::min(block, frames - pos));
        }
        meter.resetIntegration();
        double lufs = 0.0;
        int steps = 0;
        // The empty body is deliberate: each call advances the work, and lufs is read only after
        // one returns true.
        while (!meter.integrated(256, lufs, steps))
        {
        }
        benchmark::DoNotOptimize(lufs);
    }
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the division.
    state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(feedStereo)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
