// The pump prediction of a rule-4 landing over the fine columns of a 10-minute 48 kHz master
// (1.2 M half-millisecond columns at 4x oversampling) for the whole grid of 121 pushes, as the
// limiter walk runs it once per landing. Goal: under 1 s a call.
#include "core/master/Rule4Pump.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace korvane::session::detail;

/** Column peaks of a noisy programme with a kick every half second. */
std::vector<float> musicColumns(std::size_t columns, std::size_t width)
{
    std::vector<float> out(columns);
    std::uint32_t seed = 11;
    for (std::size_t c = 0; c < columns; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 16777216.0;
        const double beat = static_cast<double>((c * width / 4) % 24000) / 48000.0;
        out[c] = static_cast<float>(0.25 + 0.2 * noise + 0.6 * std::exp(-beat * 40.0));
    }
    return out;
}

void pumpOfATenMinuteMaster(benchmark::State& state)
{
    const std::int64_t frames = 600 * 48000;
    const std::int64_t width = 96; // 24 frames at 4x
    const std::uint64_t count = static_cast<std::uint64_t>(frames / 24);
    const std::vector<float> columns = musicColumns(count, static_cast<std::size_t>(width));
    Rule4PumpModel model;
    model.rate = 48000;
    model.factor = 4;
    model.lookahead = 48;
    model.offset = 64;
    model.releaseMs = 50;
    model.kneeDb = 1;
    model.frames = frames;
    model.tracePoints = 60000;
    auto work = std::make_unique<Rule4PumpWork>();
    bool ok = false;
    for (auto _ : state) {
        ok = rule4PumpPredict(model, columns.data(), count, width, -3.0, 0.0, 12.0, *work, 0.0);
        benchmark::DoNotOptimize(work->pumping.data());
    }
    if (!ok)
        state.SkipWithError("the prediction failed");
    state.counters["columns"] = static_cast<double>(count);
    state.counters["pushes"] = work->count;
    state.counters["pumpAt1dB"] = rule4PumpAt(*work, 1.0);
    state.counters["secondsPerCall"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate
                                                                 | benchmark::Counter::kInvert);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(pumpOfATenMinuteMaster)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
