// Whole-file reading and master writing on a generated 10-minute 44.1 kHz stereo 16-bit WAV:
// the source reader's throughput as a multiple of real time with the process's peak resident
// memory (the decoded floats alone are 212 MB, 202 MiB; the reader runs first, so its peak is its
// own, and the high-water mark before it shows what the program held already), and
// a dithered 16-bit master write.
#include "bench/GeneratedWav.h"
#include "measure/files/MasterFiles.h"
#include "measure/sources/SourceReader.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

constexpr double kRate = 44100.0;
constexpr int kSeconds = 600;

namespace files = orvello::vantrel::files;

files::Channels programme()
{
    files::Channels channels(2, std::vector<float>(static_cast<std::size_t>(kRate * kSeconds)));
    for (std::size_t n = 0; n < channels[0].size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        channels[0][n] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 110 * t));
        channels[1][n] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 165 * t));
    }
    return channels;
}

std::string benchFile()
{
    static const std::string path = bench::generatedWav("vantrel-master-files-bench.wav", kSeconds, 44100, [](std::int64_t n) {
        const double t = static_cast<double>(n) / kRate;
        return std::pair<float, float>(static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 110 * t)),
                                       static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 165 * t)));
    });
    return path;
}

double peakMemoryMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void readSource(benchmark::State& state)
{
    const auto path = benchFile();
    // The program's own high-water mark before any source is read, beside the peak with one.
    const double before = peakMemoryMiB();
    for (auto _ : state) {
        std::string error;
        auto source = orvello::vantrel::shell::SourceReader::read(path, error);
        if (source == nullptr)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(source);
    }
    state.counters["xRealTime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakMiB"] = peakMemoryMiB();
    state.counters["beforeMiB"] = before;
}

void writeDithered16(benchmark::State& state)
{
    const files::Channels channels = programme();
    const auto folder = std::filesystem::temp_directory_path();
    int n = 0;
    for (auto _ : state) {
        const auto file = folder / ("vantrel-master-write-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".wav");
        const std::string error = files::write(juce::File(file.string()), channels, kRate, {files::Format::wav, 16});
        std::filesystem::remove(file);
        if (!error.empty())
            state.SkipWithError(error.c_str());
    }
    state.counters["xRealTime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakMiB"] = peakMemoryMiB();
}

} // namespace

BENCHMARK(readSource)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(writeDithered16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
