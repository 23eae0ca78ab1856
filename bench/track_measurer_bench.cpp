// The track measurer on a generated 10-minute 44.1 kHz stereo 16-bit WAV file: throughput as a
// multiple of real time and the process's peak resident memory, for one file and for several
// files measured at once on their own threads. When ffmpeg is installed, its EBU R128 filter
// with true peak is timed on the same file for comparison.
#include "measure/sources/JuceSourceFactory.h"
#include "measure/TrackMeasurer.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <thread>

namespace {

constexpr double kRate = 44100.0;
constexpr double kSeconds = 600.0;

/** Writes the test programme (tones under noise, slowly swelling) one second at a time. */
std::string benchFile()
{
    // The initialiser runs once per process. A file already at that path is returned as it stands,
    // so a change to the signal below shows only after the old file is deleted.
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "vantrel-track-measurer-bench.wav";
        if (std::filesystem::exists(file))
            return file.string();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(juce::File(file.string()));
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), kRate, 2, 16, {}, 0));
        // The writer owns the stream once it has been created and deletes it itself, so the
        // unique_ptr gives it up here to avoid a second delete.
        stream.release();
        std::vector<float> left(44100), right(44100);
        std::uint32_t noise = 1;
        std::int64_t n = 0;
        for (int second = 0; second < static_cast<int>(kSeconds); ++second)
        {
            // n counts on across the seconds while i restarts, so the tones and the swell keep
            // their phase from one written block to the next.
            for (int i = 0; i < 44100; ++i, ++n)
            {
                const double t = static_cast<double>(n) / kRate;
                noise = noise * 1664525u + 1013904223u;
                // The top 24 bits of the generator divided by 2^24 lie in [0, 1), which makes hiss
                // run from -0.05 to just under 0.05.
                const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.1;
                // Swings between 0.1 and 1.0 once every 20 seconds. At the top, tone and hiss
                // together reach at most 0.45, so the samples stay clear of clipping at 16 bits.
                const double swell = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 0.05 * t);
                left[static_cast<std::size_t>(i)] = static_cast<float>(swell * (0.4 * std::sin(2 * std::numbers::pi * 110 * t) + hiss));
                right[static_cast<std::size_t>(i)] = static_cast<float>(swell * (0.4 * std::sin(2 * std::numbers::pi * 165 * t) - hiss));
            }
            const float* p[] = {left.data(), right.data()};
            writer->writeFromFloatArrays(p, 2, 44100);
        }
        return file.string();
    }();
    return path;
}

const orvello::ServiceCatalog& catalog()
{
    static const auto c = orvello::ServiceCatalog::standard();
    return c;
}

double peakMemoryMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the highest value since the process started and never
    // falls, so a benchmark also carries the peak of those run before it.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void measureOneFile(benchmark::State& state)
{
    const auto path = benchFile();
    orvello::JuceSourceFactory factory;
    for (auto _ : state)
    {
        orvello::TrackMeasurer measurer(factory, catalog());
        auto outcome = measurer.measure(path, nullptr);
        if (!outcome.measured)
            state.SkipWithError(outcome.error.c_str());
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["xRealtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
    state.counters["peakMemoryMiB"] = peakMemoryMiB();
}

void measureFilesAtOnce(benchmark::State& state)
{
    const auto path = benchFile();
    const auto files = static_cast<int>(state.range(0));
    orvello::JuceSourceFactory factory;
    for (auto _ : state)
    {
        std::vector<std::thread> threads;
        // The threads share the factory, the path and the catalogue, but each has its own
        // measurer. They are joined before the iteration ends, so the captured references stay
        // valid.
        for (int i = 0; i < files; ++i)
            threads.emplace_back([&] {
                orvello::TrackMeasurer measurer(factory, catalog());
                auto outcome = measurer.measure(path, nullptr);
                benchmark::DoNotOptimize(outcome);
            });
        for (auto& t : threads)
            t.join();
    }
    state.counters["xRealtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds * files, benchmark::Counter::kIsRate);
    state.counters["peakMemoryMiB"] = peakMemoryMiB();
}

void ffmpegEbur128(benchmark::State& state)
{
    const auto path = benchFile();
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0)
    {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    for (auto _ : state)
    {
        juce::ChildProcess ffmpeg;
        ffmpeg.start(juce::StringArray {"ffmpeg", "-nostats", "-hide_banner", "-i", juce::String(path),
                                        "-af", "ebur128=peak=true", "-f", "null", "-"},
                     juce::ChildProcess::wantStdErr);
        // The ebur128 filter reports on stderr, the one stream captured here. Reading it to the
        // end keeps the pipe from filling and stalling ffmpeg, before the wait of up to ten
        // minutes for it to exit.
        benchmark::DoNotOptimize(ffmpeg.readAllProcessOutput());
        ffmpeg.waitForProcessToFinish(600000);
    }
    state.counters["xRealtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(measureOneFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The measuring runs on threads of its own, so the rate has to be taken from wall time; the CPU
// time of the calling thread would miss it.
BENCHMARK(measureFilesAtOnce)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(ffmpegEbur128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
