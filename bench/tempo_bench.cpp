// The tempo command's analysis of a generated 10-minute 44.1 kHz stereo 16-bit WAV: throughput
// as a multiple of real time and the process's peak resident memory (the file is streamed).
#include "cli/TempoCommand.h"
#include "measure/sources/JuceSourceFactory.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <cmath>
#include <filesystem>

namespace {

constexpr double kRate = 44100.0;
constexpr int kSeconds = 600;

std::string benchFile()
{
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "vantrel-tempo-bench.wav";
        std::filesystem::remove(file);
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), kRate, 2, 16, {}, 0));
        stream.release();
        std::vector<float> left(44100), right(44100);
        for (int second = 0; second < kSeconds; ++second)
        {
            for (int i = 0; i < 44100; ++i)
            {
                // A click every half second over a low hum.
                const int inBeat = i % 22050;
                const float click = inBeat < 400 ? 0.7f * std::exp(-inBeat / 60.0f) : 0.0f;
                left[static_cast<std::size_t>(i)] = click + 0.05f * std::sin(0.0142f * i);
                right[static_cast<std::size_t>(i)] = click - 0.05f * std::sin(0.0142f * i);
            }
            const float* p[] = {left.data(), right.data()};
            writer->writeFromFloatArrays(p, 2, 44100);
        }
        return file.string();
    }();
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
