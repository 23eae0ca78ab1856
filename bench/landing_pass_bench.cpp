// One landing pass over 3 minutes of stereo 44.1 kHz through the default chain, as a multiple of
// real time, with the process's peak resident memory: the bare chain alone (the same blocks
// pushed through MasteringChain::process, no probe, no metering), a full pass (render with every
// probe and statistic, metering, traces and readings) and a pass that replays the pre-limiter
// capture of an earlier one; and the pass's render alone, with its probe, without and with the
// statistics. The full and replayed passes run as one thread steps them, and in units: the render
// up to the limiter on this thread, the limiter a chunk behind on a second, the statistics and
// metering a chunk behind that on a third.
#include "core/mastering/chain/ChainRender.h"
#include "core/mastering/landing/SolvePass.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace korvane::mastering;

constexpr double kRate = 44100.0;
constexpr std::int32_t kFrames = 3 * 60 * 44100;
constexpr double kPi = 3.141592653589793;

using Planar = std::vector<std::vector<float>>;

const Planar& programme()
{
    static const Planar p = [] {
        std::mt19937 rng(7);
        std::normal_distribution<float> n(0.0f, 0.12f);
        Planar s(2, std::vector<float>(kFrames));
        for (std::int32_t i = 0; i < kFrames; ++i) {
            const double t = i / kRate;
            const double beat = std::fmod(t, 0.5) < 0.08 ? 1.5 : 0.6;
            const double tone = std::sin(2 * kPi * 110 * t) + 0.4 * std::sin(2 * kPi * 2500 * t);
            s[0][static_cast<std::size_t>(i)] = static_cast<float>(0.4 * beat * tone) + n(rng);
            s[1][static_cast<std::size_t>(i)] = static_cast<float>(0.4 * beat * tone) + 0.8f * n(rng);
        }
        return s;
    }();
    return p;
}

void report(benchmark::State& state)
{
    state.counters["xRealtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / kRate, benchmark::Counter::kIsRate);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryKiB"] = static_cast<double>(usage.ru_maxrss);
}

void bareChain(benchmark::State& state)
{
    MasteringChain chain;
    if (!MasteringChain::prepare(chain, 2, {}, kRate)) {
        state.SkipWithError("the chain refused the topology");
        return;
    }
    MasteringChainParams params;
    params.preLimiterGainDb = 6;
    Planar audio = programme();
    std::vector<float> scratch(2 * ChainRender::kBlock);
    ChainProbe probe;
    for (auto _ : state) {
        MasteringChain::reset(chain);
        MasteringChain::setParams(chain, params);
        const std::int64_t end = std::int64_t{kFrames} + chain.latency;
        for (std::int64_t at = 0; at < end; at += ChainRender::kBlock) {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(ChainRender::kBlock, end - at));
            float* p[2] = {scratch.data(), scratch.data() + ChainRender::kBlock};
            for (int c = 0; c < 2; ++c)
                for (std::int32_t i = 0; i < n; ++i)
                    p[c][i] = at + i < kFrames ? audio[static_cast<std::size_t>(c)][static_cast<std::size_t>(at + i)] : 0.0f;
            MasteringChain::process(chain, p, 2, n, probe);
            for (int c = 0; c < 2; ++c)
                for (std::int32_t i = 0; i < n; ++i)
                    if (at + i >= chain.latency)
                        audio[static_cast<std::size_t>(c)][static_cast<std::size_t>(at + i - chain.latency)] = p[c][i];
        }
        benchmark::DoNotOptimize(audio[0].data());
    }
    report(state);
}

/** A chain, its render and a pass over the programme, with a pre-limiter cache. */
struct Landing {
    MasteringChain chain;
    ChainRender render;
    SolvePass pass;
    PassReadings readings;
    LoudnessSolution candidate;
    MasteringChainParams params;
    Planar output = Planar(2, std::vector<float>(kFrames));
    Planar cache;
    std::vector<float*> out;
    std::vector<float*> cacheWrite;
    std::vector<const float*> cacheReplay;
    std::vector<const float*> in;
    std::int64_t capacity = 0;

    bool prepare()
    {
        if (!MasteringChain::prepare(chain, 2, {}, kRate) || !render.prepare(2) || !pass.prepare(chain))
            return false;
        params.preLimiterGainDb = 6;
        capacity = (std::int64_t{chain.latency} + kFrames) / chain.internalBlock * chain.internalBlock;
        cache.assign(2, std::vector<float>(static_cast<std::size_t>(capacity)));
        for (int c = 0; c < 2; ++c) {
            out.push_back(output[static_cast<std::size_t>(c)].data());
            cacheWrite.push_back(cache[static_cast<std::size_t>(c)].data());
            cacheReplay.push_back(cache[static_cast<std::size_t>(c)].data());
            in.push_back(programme()[static_cast<std::size_t>(c)].data());
        }
        return true;
    }

    /** Steps the open window's units, each behind the front on a thread of its own. */
    void runWindow()
    {
        const auto toEnd = [this](std::int32_t unit) {
            StepResult r = StepResult::running;
            while (r == StepResult::running || r == StepResult::waiting) {
                r = pass.runUnit(unit, 1024);
                if (r == StepResult::waiting)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        };
        std::vector<std::thread> behind;
        for (std::int32_t unit = 1; unit < pass.unitCount(); ++unit)
            behind.emplace_back([&toEnd, unit] { toEnd(unit); });
        toEnd(0);
        for (std::thread& t : behind)
            t.join();
    }

    bool runPass(bool capture, bool replay)
    {
        PassBinding b;
        b.chain = &chain;
        b.render = &render;
        b.params = &params;
        b.input = in.data();
        b.output = out.data();
        b.channels = 2;
        b.frames = kFrames;
        b.settings.deliveryBits = 24;
        b.readings = &readings;
        b.candidate = &candidate;
        b.cacheWrite = capture ? cacheWrite.data() : nullptr;
        b.cacheReplay = replay ? cacheReplay.data() : nullptr;
        b.cacheCapacity = capture || replay ? capacity : 0;
        pass.bind(b);
        StepResult r = StepResult::running;
        while (r == StepResult::running) {
            r = pass.run(1 << 16);
            if (pass.unitCount() > 0)
                runWindow();
        }
        return r == StepResult::done;
    }
};

void fullPass(benchmark::State& state, bool units)
{
    Landing landing;
    landing.pass.units = units;
    if (!landing.prepare()) {
        state.SkipWithError("the landing could not be prepared");
        return;
    }
    for (auto _ : state)
        if (!landing.runPass(true, false))
            state.SkipWithError("the pass failed");
    state.counters["lufs"] = landing.readings.integratedLufs;
    report(state);
}

void replayedPass(benchmark::State& state, bool units)
{
    Landing landing;
    landing.pass.units = units;
    if (!landing.prepare() || !landing.runPass(true, false)) {
        state.SkipWithError("the landing could not be prepared");
        return;
    }
    landing.params.preLimiterGainDb = 8;
    landing.params.limiter.ceilingDbTp = -1.5;
    for (auto _ : state)
        if (!landing.runPass(false, true))
            state.SkipWithError("the pass failed");
    state.counters["lufs"] = landing.readings.integratedLufs;
    report(state);
}


/** The pass's render alone: the chain with the pass's probe, with or without the statistics. */
void passRender(benchmark::State& state, bool statistics)
{
    Landing landing;
    if (!landing.prepare()) {
        state.SkipWithError("the landing could not be prepared");
        return;
    }
    // One pass sets the statistics up; its probe buffers and delays are then reused.
    if (!landing.runPass(false, false)) {
        state.SkipWithError("the pass failed");
        return;
    }
    SolvePass& pass = landing.pass;
    for (auto _ : state) {
        ChainProbe probe = pass.probe;
        if (!landing.render.begin(landing.chain, landing.in.data(), landing.out.data(), 2, kFrames, probe)) {
            state.SkipWithError("the render refused");
            return;
        }
        std::int64_t pushed = 0;
        while (landing.render.run(landing.chain, probe, statistics ? &pass.statistics : nullptr, pass.delays, 1 << 16,
                                  kFrames, nullptr, pushed) == StepResult::running) {
        }
    }
    report(state);
}

} // namespace

BENCHMARK(bareChain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(passRender, probesOnly, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(passRender, withStatistics, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(fullPass, oneThread, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(fullPass, inUnits, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(replayedPass, oneThread, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(replayedPass, inUnits, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
