// The tempo command's analysis of a generated 10-minute 44.1 kHz stereo 16-bit WAV: throughput
// as a multiple of real time and the process's peak resident memory (the file is streamed).
#include "bench/GeneratedWav.h"
#include "cli/TempoCommand.h"
#include "measure/sources/JuceSourceFactory.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <filesystem>

namespace {

constexpr double kRate = 44100.0;
constexpr int kSeconds = 600;

std::string benchFile()
{
    // A click every half second over a low hum.
    static const std::string path = bench::generatedWav("vantrel-tempo-bench.wav", kSeconds, 44100, [](std::int64_t n) {
        const auto inBeat = static_cast<int>(n % 22050);
        const float click = inBeat < 400 ? 0.7f * std::exp(-inBeat / 60.0f) : 0.0f;
        const float hum = 0.05f * std::sin(0.0142f * static_cast<float>(n % 44100));
        return std::pair<float, float>(click + hum, click - hum);
    });
    return path;
}

void tempoOfTenMinutes(benchmark::State& state)
{
    const auto path = benchFile();
    const orvello::JuceSourceFactory factory;
    for (auto _ : state)
    {
        orvello::TempoAnalyzer analyzer;
        auto outcome = orvello::cli::measureTempo(factory, path, analyzer, {});
        if (!outcome.problem.empty())
            state.SkipWithError(outcome.problem.c_str());
        benchmark::DoNotOptimize(outcome);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["xRealTime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(tempoOfTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
