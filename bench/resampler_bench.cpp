// Throughput of the delivery resampler, as a multiple of real time.
#include "core/mastering/resampler/Resampler.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Ranges 0 and 1 carry the input and output rates in Hz. Each iteration pushes the same two
// seconds of noise from a reset state, so preparing the resampler and filling the buffers stay
// outside the timed loop.
void pushStereo(benchmark::State& state)
{
    const double inRate = static_cast<double>(state.range(0));
    const double outRate = static_cast<double>(state.range(1));
    const int channels = 2;
    const int block = 4096;
    const int seconds = 2;
    const int frames = static_cast<int>(inRate) * seconds;

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> audio(channels, std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& ch : audio)
        for (float& x : ch)
            x = noise(rng);

    korvane::mastering::Resampler resampler;
    if (!resampler.prepare({inRate, outRate, 0.9070294784580499, 146.0}, channels, block))
    {
        state.SkipWithError("no route");
        return;
    }
    // The output buffers are sized by the bound the prepared resampler gives for a full block, so
    // this has to follow prepare and use the same block size as the pushes.
    const auto capacity = static_cast<int>(resampler.maxOutputFrames(block));
    std::vector<std::vector<float>> out(channels, std::vector<float>(static_cast<std::size_t>(capacity)));
    for (auto _ : state)
    {
        resampler.reset();
        for (int pos = 0; pos < frames; pos += block)
        {
            const float* in[2] = {audio[0].data() + pos, audio[1].data() + pos};
            float* dst[2] = {out[0].data(), out[1].data()};
            int produced = 0;
            // The last block is short unless the length divides evenly: 88200 frames at 44.1 kHz
            // make 21 blocks of 4096 and one of 2184. Each push is handed the start of the same
            // output buffers.
            resampler.push(in, channels, std::min(block, frames - pos), dst, capacity, produced);
            benchmark::DoNotOptimize(produced);
        }
    }
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(pushStereo)
    ->Args({44100, 48000})
    ->Args({48000, 44100})
    ->Args({96000, 44100})
    ->Args({192000, 48000})
    ->Args({44100, 96000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
