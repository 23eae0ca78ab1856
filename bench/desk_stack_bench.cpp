// The block stack at 1000 x 700: the original and four done masters of a 5-minute stereo 44.1 kHz
// track, both panes inside the blocks, over the whole track and over a 10 s zoom. Times a full
// repaint of the stack and the repaint of the strip a playhead move asks for.
#include "bench/SwellingNoise.h"
#include "meter/app/TrackModel.h"
#include "meter/view/ConfirmDialog.h"
#include "vantrel/app/blocks/BlockStack.h"
#include "vantrel/app/store/SourceSamples.h"
#include "vantrel/app/VantrelWords.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace orvello;
using namespace orvello::vantrel;

constexpr double kRate = 44100.0;
constexpr double kSeconds = 300.0;
// 441 frames at 44.1 kHz make a 10 ms column, so 300 s give 30000 columns, as many as each gain
// trace below has points.
constexpr int kColumnFrames = 441;

// Fills the report without the analyser: peak, rms and envelope follow the samples, while the
// three bands and the loudness figures are fixed numbers. It reads channels 0 and 1 and takes the
// length from channel 0, so the audio must be stereo with channels of equal length.
LoudnessReport reportOf(SourceAudio const& audio)
{
    LoudnessReport r;
    r.sampleRate = kRate;
    r.channels = 2;
    r.seconds = kSeconds;
    r.waveColumnSeconds = kColumnFrames / kRate;
    auto const frames = audio.channels[0].size();
    for (std::size_t at = 0; at < frames; at += kColumnFrames)
    {
        WaveColumn column;
        float sum = 0;
        // The smaller bound keeps the last column inside the audio when the length is no multiple
        // of 441.
        for (std::size_t i = at; i < std::min(frames, at + kColumnFrames); ++i)
        {
            float const v = std::max(std::fabs(audio.channels[0][i]), std::fabs(audio.channels[1][i]));
            column.peak = std::max(column.peak, v);
            sum += v * v;
        }
        column.rms = std::sqrt(sum / kColumnFrames);
        column.envelope = 0.8f * column.peak;
        column.low = column.middle = column.high = 0.3f;
        r.columns.push_back(column);
    }
    // Ten values a second, 3000 for the track, all alike.
    r.shortTerm.assign(static_cast<std::size_t>(kSeconds * 10), -14.0f);
    r.momentary.assign(static_cast<std::size_t>(kSeconds * 10), -13.0f);
    r.integrated = -14.0;
    r.truePeak = -1.0;
    r.lra = 5.0;
    return r;
}

/** The desk, its track and the stack, built once. */
struct Scene
{
    // The order of the members counts, since they are built downwards and destroyed upwards: the
    // framework is up before the first component and goes down after the last one, the catalogue
    // exists before the track that takes it, and the stack goes before the desk, track, runner and
    // downloads it was given.
    juce::ScopedJuceInitialiser_GUI gui;
    ServiceCatalog catalogue = ServiceCatalog::standard();
    Desk desk;
    meter::TrackModel track{catalogue};
    std::unique_ptr<MasterRunner> runner;
    meter::ConfirmDialog dialog;
    juce::Component host;
    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<BlockStack> stack;
    juce::Image image{juce::Image::ARGB, 1000, 700, true};

    Scene()
    {
        useDeskWords();
        runner = std::make_unique<MasterRunner>(desk);
        // The callback holds this, so a Scene must stay where it was built; the static in scene()
        // sees to that.
        downloads = std::make_unique<Downloads>(desk, track, *runner, nullptr, dialog,
                                                [this]() -> juce::Component& { return host; });
        auto const source = bench::swellingNoise(kRate, kSeconds, 0.0f);
        Measured original;
        original.file = "/nowhere/Song.wav";
        original.report = reportOf(*source);
        track.setTrack(original);
        char const* keys[] = {"spotify", "appleMusic", "tidal", "deezer"};
        for (int k = 0; k < 4; ++k)
        {
            auto const audio = bench::swellingNoise(kRate, kSeconds, 2.0f + static_cast<float>(k));
            int const n = desk.add(keys[k], keys[k], 0).number;
            // Looked up by the number just given out; the reference is used up before the next
            // add.
            auto& m = *desk.find(n);
            m.state = code(MasterState::done);
            m.facts = MasterResult{};
            m.facts->targetLufs = -14.0;
            m.facts->ceilingDbtp = -1.0;
            m.facts->integratedLufs = -14.0;
            m.facts->truePeakDbtp = -1.0;
            m.facts->lraLu = 5.0;
            for (char const* device : {"glue", "saturation", "limiter"})
            {
                GainTrace trace;
                trace.device = device;
                trace.secondsPerPoint = 0.01;
                // 30000 points of 10 ms cover the 300 s. Each trace swings between 0 and -3 dB,
                // starting at -1.5, once in about 628 points or 6.3 s, so the 10 s zoom shows more
                // than one full swing.
                for (int i = 0; i < 30000; ++i)
                    trace.reductionDb.push_back(-3.0f * (0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.01f)));
                m.facts->gainTraces.push_back(trace);
            }
            m.measured = Measured{};
            m.measured->report = reportOf(*audio);
            m.samples = std::make_shared<SourceSamples>(audio);
        }
        desk.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
        desk.setPlace(Desk::Pane::delta, Desk::Place::inBlocks);
        desk.setActive(1);
        stack = std::make_unique<BlockStack>(desk, track, *runner, *downloads, nullptr);
        stack->setSize(1000, 700);
    }

    // Draws the stack's content with its children into the image, the content's origin at the
    // image's. A clip can only shrink within one Graphics, so each call makes a new one. The image
    // is not cleared in between, and an empty clip leaves it unchanged.
    void paint(juce::Rectangle<int> clip)
    {
        auto& content = stack->contentOf();
        juce::Graphics g(image);
        g.reduceClipRegion(clip);
        content.paintEntireComponent(g, false);
    }
};

// Built on the first call and shared by the four benchmarks, which is why each sets its own span
// and playhead through zoom() first. The callers fetch it ahead of their timed loops, so building
// it is not timed.
Scene& scene()
{
    static Scene made;
    return made;
}

void zoom(double from, double to)
{
    auto& s = scene();
    // The desk takes the span as fractions of the track, the playhead is in seconds: 120 to 130 s
    // becomes 0.4 to 0.433, with the playhead at 125.
    s.desk.setSpan(from / kSeconds, to / kSeconds);
    s.track.setPlayhead((from + to) / 2);
    // Warm the painters' caches, as the screen would have by its second frame.
    for (int i = 0; i < 3; ++i)
        s.paint(s.image.getBounds());
}

void fullRepaint(benchmark::State& state, double from, double to)
{
    auto& s = scene();
    zoom(from, to);
    for (auto _ : state)
        s.paint(s.image.getBounds());
}

void stripRepaint(benchmark::State& state, double from, double to)
{
    auto& s = scene();
    zoom(from, to);
    // About 0.344 s a move over the whole track and 11.5 ms over the zoom. From the middle the
    // playhead goes 415 steps out before it first turns, then sweeps 415 steps to either side.
    double step = (to - from) / 871.0;
    double at = (from + to) / 2;
    for (auto _ : state)
    {
        // One pixel a move, turning back near the span's ends so that the playhead stays in view
        // however many moves are timed.
        if (at + step > to - 20 * std::abs(step) || at + step < from + 20 * std::abs(step))
            step = -step;
        at += step;
        s.track.setPlayhead(at);
        // The strip is read after the playhead has moved, so that it belongs to this move. With no
        // strip the clip is empty and nothing is drawn.
        s.paint(s.stack->lastStrip().value_or(juce::Rectangle<int>{}));
    }
}

void fullWhole(benchmark::State& state) { fullRepaint(state, 0, kSeconds); }
void fullZoom(benchmark::State& state) { fullRepaint(state, 120, 130); }
void stripWhole(benchmark::State& state) { stripRepaint(state, 0, kSeconds); }
void stripZoom(benchmark::State& state) { stripRepaint(state, 120, 130); }
BENCHMARK(fullWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(fullZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(stripWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(stripZoom)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
