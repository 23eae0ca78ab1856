// The polyphase interpolator's speed in nanoseconds per input frame and channel, for the designs
// the mastering chain and the true-peak meter run: x4 of 64 taps a phase (limiter, clipper,
// probes), x4 of 32 (true peak), x8 of 32, and the decimator of x4 of 64.
#include "core/dsp/PolyphaseOversampler.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <random>
#include <vector>

namespace {

using korvane::dsp::PolyphaseOversampler;

constexpr int kChannels = 2;
constexpr int kBlock = 4096;

void run(benchmark::State& state, bool down)
{
    const auto factor = static_cast<std::int32_t>(state.range(0));
    const auto taps = static_cast<std::int32_t>(state.range(1));
    PolyphaseOversampler r;
    if (!PolyphaseOversampler::prepare(r, factor, kChannels, taps))
    {
        state.SkipWithError("no design");
        return;
    }
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(kBlock));
    std::vector<std::vector<float>> wide(kChannels, std::vector<float>(static_cast<std::size_t>(kBlock * factor)));
    for (auto& ch : in)
        for (float& x : ch)
            x = noise(rng);
    for (auto& ch : wide)
        for (float& x : ch)
            x = noise(rng);
    const float* src[kChannels] = {in[0].data(), in[1].data()};
    float* dst[kChannels] = {wide[0].data(), wide[1].data()};
    const float* wideSrc[kChannels] = {wide[0].data(), wide[1].data()};
    float* narrow[kChannels] = {in[0].data(), in[1].data()};
    for (auto _ : state)
    {
        if (down)
            PolyphaseOversampler::down(r, wideSrc, kChannels, kBlock, narrow);
        else
            PolyphaseOversampler::up(r, src, kChannels, kBlock, dst);
        benchmark::ClobberMemory();
    }
    state.counters["secondsPerFrameChannel"] = benchmark::Counter(
        static_cast<double>(kBlock) * kChannels * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void up(benchmark::State& state) { run(state, false); }
void down(benchmark::State& state) { run(state, true); }

} // namespace

BENCHMARK(up)->Args({4, 64})->Args({4, 32})->Args({8, 32})->Args({4, 128});
BENCHMARK(down)->Args({4, 64});

BENCHMARK_MAIN();
