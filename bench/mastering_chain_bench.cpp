// Mastering chain throughput, stereo 48 kHz, as a multiple of real time, and the process's peak
// resident memory: the default topology (EQ, compressor, limiter and dither), the limiter with
// dither alone, and the default topology replaying stored audio (what a landing renders).
#include "core/mastering/chain/MasteringChain.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Ten seconds of seeded noise go through one prepared chain, block by block, in each iteration.
// The chain is prepared once; every iteration then restores the input, stages the stored audio if
// the road is replay, resets the chain and sets the parameters while the clock is stopped, so that
// only the process calls are timed. The replayed audio is the same noise as the live input.
constexpr double kRate = 48000.0;
constexpr std::int32_t kFrames = 480000;

enum class Road
{
    defaultTopology,
    limiterWithDither,
    replay
};

void masteringChainStereo(benchmark::State& state, Road road)
{
    korvane::mastering::MasteringChainConfig topology;
    if (road == Road::limiterWithDither)
    {
        topology.eq = false;
        topology.compressor = false;
    }
    korvane::mastering::MasteringChain chain;
    if (!korvane::mastering::MasteringChain::prepare(chain, 2, topology, kRate))
    {
        state.SkipWithError("the chain refused the topology");
        return;
    }
    korvane::mastering::MasteringChainParams params;
    params.inputGainDb = 6.0;
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    // Planar layout: the first 480000 samples are the left channel and the rest the right, hence
    // the copies from 0 and from kFrames.
    std::vector<float> source(static_cast<std::size_t>(kFrames) * 2);
    for (auto& v : source)
        v = noise(rng);
    std::vector<float> left(kFrames), right(kFrames);
    korvane::mastering::ChainProbe probe;
    for (auto _ : state)
    {
        // process gets writable pointers into left and right, so each pass starts from fresh
        // copies and not from what the last pass left there.
        state.PauseTiming();
        std::copy_n(source.begin(), kFrames, left.begin());
        std::copy_n(source.begin() + kFrames, kFrames, right.begin());
        if (road == Road::replay)
        {
            const float* stored[2] = {source.data(), source.data() + kFrames};
            korvane::mastering::MasteringChain::stageSource(chain, stored, kFrames);
        }
        korvane::mastering::MasteringChain::reset(chain);
        korvane::mastering::MasteringChain::setParams(chain, params);
        state.ResumeTiming();
        for (std::int32_t start = 0; start < kFrames; start += 4096)
        {
            float* p[2] = {left.data() + start, right.data() + start};
            // 480000 is no multiple of 4096: 117 full blocks cover 479232 frames and the last call
            // gets the remaining 768.
            korvane::mastering::MasteringChain::process(chain, p, 2, std::min(4096, kFrames - start), probe);
        }
        benchmark::DoNotOptimize(left.data());
    }
    // An iteration is 10 s of audio, so one that takes 0.1 s reads as 100.
    state.counters["xRealtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryKiB"] = static_cast<double>(usage.ru_maxrss);
}

} // namespace

BENCHMARK_CAPTURE(masteringChainStereo, defaultTopology, Road::defaultTopology)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(masteringChainStereo, limiterWithDither, Road::limiterWithDither)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(masteringChainStereo, replay, Road::replay)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
