// The whole measurement of a 3-minute stereo 44.1 kHz source through Session::step: the first
// stage, the waveform index, then every source analyser in its stage order. Reports the multiple
// of real time of the whole run and, per analyser, of the time up to its result (the time since
// the result before it), the process's peak resident memory, the most bytes the session counted
// as live and the measurement plan's peak for the source.
#include "bench/StereoLoad.h"
#include "core/session/Session.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace korvane::session;

constexpr std::uint32_t kRate = 44100;
constexpr double kSeconds = 180.0;
constexpr std::uint64_t kFrames = static_cast<std::uint64_t>(kSeconds) * kRate;

struct Source
{
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
    const float* channels[2] = {left.data(), right.data()};

    Source()
    {
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::uint64_t i = 0; i < kFrames; ++i)
        {
            // A bass line and a swelling tone over noise, a little wider in the bass.
            const double t = double(i) / kRate;
            const double bass = 0.3 * std::sin(2.0 * M_PI * 55.0 * t);
            const double swell = 0.3 * (0.6 + 0.4 * std::sin(2.0 * M_PI * 0.2 * t)) * std::sin(2.0 * M_PI * 440.0 * t);
            left[i] = static_cast<float>(bass + swell) + noise(rng);
            right[i] = static_cast<float>(0.9 * bass + swell) + noise(rng);
        }
    }

    command::Load load() const { return bench::stereoLoad(channels, kFrames, kRate, "three minutes.wav"); }
};

const char* nameOf(Analyzer a)
{
    constexpr std::array<const char*, kAnalyzerCount> names{
        "loudness", "clipRuns", "loudnessMeasurement", "lowEnd", "infraLow", "forensics", "stereo",
        "waveform", "bursts",   "crest",    "hum",                 "tempo",  "needles",  "lowEnd150"};
    const auto i = static_cast<std::size_t>(a);
    return i < names.size() ? names[i] : "other";
}

void wholeMeasurement(benchmark::State& state)
{
    static const Source source;
    const command::Load load = source.load();
    std::array<double, kAnalyzerCount> seconds{};
    double mostLive = 0.0;
    double planPeak = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<Session> s = Session::create().session;
        if (s->apply(load).code != 0)
            state.SkipWithError("the Load was refused");
        planPeak = s->measurementStorage(load.pcm).peakBytes;
        state.ResumeTiming();
        auto last = std::chrono::steady_clock::now();
        while (s->measurementJob() != 0)
        {
            s->step(256);
            mostLive = std::max(mostLive, s->liveBytes());
            for (const Notification& n : s->events())
                if (n.kind == NotificationKind::analyzer)
                {
                    const auto now = std::chrono::steady_clock::now();
                    const auto i = static_cast<std::size_t>(n.result.analyzer);
                    if (i < seconds.size())
                        seconds[i] += std::chrono::duration<double>(now - last).count();
                    last = now;
                }
        }
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["xRealtime"] = benchmark::Counter(runs * kSeconds, benchmark::Counter::kIsRate);
    for (std::size_t i = 0; i < seconds.size(); ++i)
        if (seconds[i] > 0.0)
            state.counters[std::string("xRealtime.") + nameOf(static_cast<Analyzer>(i))] = runs * kSeconds / seconds[i];
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMemoryKiB"] = static_cast<double>(usage.ru_maxrss);
    state.counters["mostLiveKiB"] = mostLive / 1024.0;
    state.counters["planPeakKiB"] = planPeak / 1024.0;
}

} // namespace

BENCHMARK(wholeMeasurement)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
