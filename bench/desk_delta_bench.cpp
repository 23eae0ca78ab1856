// The delta lane of a 5-minute stereo 44.1 kHz original and its master: the plot painted at
// 1000 px over the whole track (from the wave columns) and over a 10 s zoom (bars refined from
// both files' samples), and the lift and spread of the pair. Each repaints with the playhead.
#include "bench/SwellingNoise.h"
#include "vantrel/app/blocks/DeltaPainter.h"
#include "vantrel/app/blocks/LaneFacts.h"
#include "vantrel/app/store/SourceSamples.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace orvello::vantrel;

constexpr double kRate = 44100.0;
constexpr double kSeconds = 300.0;
constexpr int kColumnFrames = 441;

/** A decoded pair, the master squeezed louder, with their reports' wave columns. */
struct Pair
{
    std::shared_ptr<SourceAudio> sourceAudio = bench::swellingNoise(kRate, kSeconds, 0.0f);
    std::shared_ptr<SourceAudio> masterAudio = bench::swellingNoise(kRate, kSeconds, 3.0f);
    orvello::LoudnessReport source;
    orvello::LoudnessReport master;
    std::unique_ptr<SourceSamples> sourceSamples;
    std::unique_ptr<SourceSamples> masterSamples;

    Pair()
    {
        source = reportOf(*sourceAudio);
        master = reportOf(*masterAudio);
        sourceSamples = std::make_unique<SourceSamples>(sourceAudio);
        masterSamples = std::make_unique<SourceSamples>(masterAudio);
    }

    static orvello::LoudnessReport reportOf(SourceAudio const& audio)
    {
        orvello::LoudnessReport r;
        r.sampleRate = kRate;
        r.channels = 2;
        r.seconds = kSeconds;
        r.waveColumnSeconds = kColumnFrames / kRate;
        auto const frames = audio.channels[0].size();
        for (std::size_t at = 0; at < frames; at += kColumnFrames)
        {
            orvello::WaveColumn column;
            for (std::size_t i = at; i < std::min(frames, at + kColumnFrames); ++i)
                column.peak = std::max({column.peak, std::fabs(audio.channels[0][i]), std::fabs(audio.channels[1][i])});
            r.columns.push_back(column);
        }
        return r;
    }
};

Pair& pair()
{
    static Pair made;
    return made;
}

void paintSpan(benchmark::State& state, double from, double to)
{
    auto& p = pair();
    juce::Image image(juce::Image::ARGB, 1000, 80, true);
    DeltaPainter painter;
    for (auto _ : state)
    {
        juce::Graphics g(image);
        painter.paint(g, {0.0f, 0.0f, 1000.0f, 80.0f},
                      {p.source, p.master, p.sourceSamples.get(), p.masterSamples.get()}, from, to);
    }
}

void paintWhole(benchmark::State& state) { paintSpan(state, 0.0, kSeconds); }
BENCHMARK(paintWhole)->Unit(benchmark::kMillisecond);

void paintZoom(benchmark::State& state) { paintSpan(state, 120.0, 130.0); }
BENCHMARK(paintZoom)->Unit(benchmark::kMillisecond);

void deltaOf(benchmark::State& state)
{
    auto& p = pair();
    for (auto _ : state)
        benchmark::DoNotOptimize(lanefacts::deltaOf(p.source, p.master));
}
BENCHMARK(deltaOf)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
