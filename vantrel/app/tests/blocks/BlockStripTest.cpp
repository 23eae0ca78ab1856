#include "vantrel/app/blocks/BlockView.h"

#include "vantrel/app/store/SourceSamples.h"
#include "vantrel/app/tests/fixtures/StackFixtures.h"
#include "tools/testing/ThreadedTest.h"
#include "tools/testing/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace orvello;
using namespace orvello::vantrel;

namespace
{

constexpr double kSeconds = 10.0;

/** A stereo swelling tone with a hard click every 0.37 s, so that refined waves and delta bars
    have sharp edges; the right channel is quieter and shifted. */
std::shared_ptr<SourceSamples> samplesOf(float level, double rate = 8000.0)
{
    auto audio = std::make_shared<SourceAudio>();
    audio->sampleRate = rate;
    auto const n = static_cast<std::size_t>(kSeconds * rate);
    audio->channels.assign(2, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i)
    {
        double const t = static_cast<double>(i) / rate;
        double const swell = 0.5 + 0.5 * std::sin(t * 1.3);
        double v = level * swell * std::sin(t * 2.0 * 3.14159265 * 180.0);
        if (std::fmod(t, 0.37) < 0.002)
            v = level;
        audio->channels[0][i] = static_cast<float>(v);
        audio->channels[1][i] = static_cast<float>(0.6 * level * swell * std::sin(t * 2.0 * 3.14159265 * 97.0));
    }
    return std::make_shared<SourceSamples>(audio);
}

/** A curve of one value per 100 ms that swings steeply, with gaps under the floor that break it
    into stretches. */
void swing(std::vector<float>& curve, float base)
{
    for (std::size_t i = 0; i < curve.size(); ++i)
    {
        float const t = static_cast<float>(i);
        curve[i] = base + 9.0f * std::sin(t * 0.9f) + 5.0f * std::sin(t * 2.3f);
        if (i % 37 > 33)
            curve[i] = -80.0f;
    }
}

/** Gain traces that rise and fall in steep steps, each with stretches where nothing is taken. */
std::vector<GainTrace> tracesOf()
{
    std::vector<GainTrace> traces;
    struct Kind
    {
        char const* device;
        double hop;
        float depth;
        float rate;
    };
    for (auto const& k : {Kind{"glue", 0.01, 2.5f, 0.05f}, Kind{"saturation", 0.023, 4.0f, 0.31f},
                          Kind{"limiter", 0.005, 7.0f, 0.013f}})
    {
        GainTrace trace;
        trace.device = k.device;
        trace.secondsPerPoint = k.hop;
        auto const n = static_cast<int>(kSeconds / k.hop);
        for (int i = 0; i < n; ++i)
        {
            float const s = std::sin(static_cast<float>(i) * k.rate);
            float v = s > 0.2f ? -k.depth * s : 0.0f;
            if (i % 53 == 0)
                v = -k.depth * 1.4f; // a lone spike: a sharp mitred joint
            trace.reductionDb.push_back(v);
        }
        traces.push_back(std::move(trace));
    }
    return traces;
}

/** A strip of a block painted alone, over a span and a wave view. */
struct Strip
{
    char const* what;
    double from, to; // the span, in shares of the track
    int x, width;    // the strip, in the block
    int channels;
    int method;
    juce::Point<int> origin; // where the block lies in the picture
};

void PrintTo(Strip const& s, std::ostream* out) { *out << s.what; }

/** Clips as asked but tells the painters that the clip spans every column, so that they build
    their paths over the whole width as if they skipped nothing: a strip painted through it has
    the pixels of a strip painted by painters that never look at the clip. */
class WholeWidthTold : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    juce::Rectangle<int> getClipBounds() const override
    {
        auto const r = juce::LowLevelGraphicsSoftwareRenderer::getClipBounds();
        return r.isEmpty() ? r : r.withLeft(-100000).withRight(100000);
    }
};

struct BlockStrip : stack_test::DeskParts, ::testing::WithParamInterface<Strip>
{
    /** Paints the block into a picture of its size at an origin, only the clip when given, and
        with the painters told of the whole width when asked. */
    static juce::Image paintOf(BlockView& block, juce::Point<int> origin, std::optional<juce::Rectangle<int>> clip,
                               bool toldWhole = false)
    {
        juce::Image image(juce::Image::ARGB, block.getWidth() + origin.x, block.getHeight() + origin.y, true);
        std::unique_ptr<juce::LowLevelGraphicsContext> context;
        if (toldWhole)
            context = std::make_unique<WholeWidthTold>(image);
        else
            context = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(image);
        juce::Graphics g(*context);
        g.setOrigin(origin);
        if (clip)
            g.reduceClipRegion(*clip);
        block.paintEntireComponent(g, false);
        return image;
    }

    /** How many pixels of the strip differ by more than a tolerance in a channel. */
    static int differing(juce::Image const& a, juce::Image const& b, juce::Rectangle<int> strip, juce::Point<int> origin,
                         int tolerance, char const* what)
    {
        int n = 0;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
            {
                auto const p = a.getPixelAt(x + origin.x, y + origin.y);
                auto const q = b.getPixelAt(x + origin.x, y + origin.y);
                bool const near = std::abs(p.getAlpha() - q.getAlpha()) <= tolerance &&
                                  std::abs(p.getRed() - q.getRed()) <= tolerance &&
                                  std::abs(p.getGreen() - q.getGreen()) <= tolerance &&
                                  std::abs(p.getBlue() - q.getBlue()) <= tolerance;
                if (near)
                    continue;
                if (n++ == 0)
                    ADD_FAILURE() << what << ": first at (" << x << ", " << y << "): " << p.toDisplayString(true)
                                  << " vs " << q.toDisplayString(true);
            }
        return n;
    }
};

} // namespace

// A playhead move repaints a strip a few pixels wide, and the block's painters build their wave,
// curves, trace stripes and delta bars only over the columns that reach into it. Inside the strip
// that changes no pixel: it is exactly the strip painted from whole-width paths. It is also a full
// repaint's, exactly, in every inner column; in the strip's first and last column the rasteriser
// itself starts and ends its antialiased runs at the clip, which moves a channel by a few levels
// whatever the painters do.
THREADED_TEST_P(BlockStrip, AStripRepaintGivesAFullRepaintsPixelsInsideIt)
{
    auto const& c = GetParam();
    loadTrack(kSeconds);
    desk.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
    desk.setPlace(Desk::Pane::delta, Desk::Place::inBlocks);
    int const n = master("spotify", MasterState::done);
    auto& m = at(n);
    m.facts->gainTraces = tracesOf();
    swing(m.measured->report.shortTerm, -16.0f);
    swing(m.measured->report.momentary, -14.0f);
    m.samples = samplesOf(0.9f);
    desk.setActive(n);
    desk.setSpan(c.from, c.to);
    auto view = track.waveView();
    view.channels = c.channels;
    view.method = c.method;
    track.setWaveView(view);
    track.setPlayhead(kSeconds * (c.from + c.to) / 2);

    BlockView block(n, desk, track, *runner, nullptr);
    block.setSize(1000, 320);
    // Channels apart are read on a thread of their own: paint until the wave is whole.
    auto const deadline = std::chrono::steady_clock::now() + orvello::vantrel::testing::patience(std::chrono::seconds(60));
    do
        paintOf(block, c.origin, std::nullopt);
    while (block.wavesFilling() && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(block.wavesFilling());

    auto const strip = juce::Rectangle<int>{c.x, 0, c.width, block.getHeight()};
    auto const full = paintOf(block, c.origin, std::nullopt);
    auto const part = paintOf(block, c.origin, strip);
    auto const whole = paintOf(block, c.origin, strip, true);
    EXPECT_EQ(differing(part, whole, strip, c.origin, 0, "against whole-width paths"), 0);
    if (strip.getWidth() > 2)
        EXPECT_EQ(differing(part, full, strip.reduced(1, 0), c.origin, 0, "against a full repaint"), 0);

    int inked = 0;
    auto const ground = full.getPixelAt(1 + c.origin.x, 1 + c.origin.y);
    for (int y = strip.getY(); y < strip.getBottom(); ++y)
        for (int x = strip.getX(); x < strip.getRight(); ++x)
            inked += full.getPixelAt(x + c.origin.x, y + c.origin.y) != ground ? 1 : 0;
    EXPECT_GT(inked, strip.getWidth() * strip.getHeight() / 2) << "the strip shows more than the ground";
    int const outside = strip.getX() >= 3 ? strip.getX() - 3 : strip.getRight() + 2;
    EXPECT_EQ(part.getPixelAt(outside + c.origin.x, 100 + c.origin.y).getAlpha(), 0)
        << "nothing is painted outside the strip";
}

INSTANTIATE_TEST_SUITE_P(
    Strips, BlockStrip,
    ::testing::Values(Strip{"whole track, mid body", 0.0, 1.0, 561, 6, 0, 0, {}},
                      Strip{"whole track, a 1 px strip", 0.0, 1.0, 700, 1, 0, 0, {}},
                      Strip{"whole track, the body's left end", 0.0, 1.0, 124, 8, 0, 0, {}},
                      Strip{"whole track, the body's right end", 0.0, 1.0, 990, 10, 0, 0, {}},
                      Strip{"whole track, peaks and RMS", 0.0, 1.0, 431, 6, 0, 2, {}},
                      Strip{"whole track, channels apart", 0.0, 1.0, 333, 6, 1, 0, {}},
                      Strip{"whole track, in a stack", 0.0, 1.0, 612, 6, 0, 0, {0, 137}},
                      Strip{"1 s zoom", 0.2, 0.3, 480, 6, 0, 0, {}},
                      Strip{"1 s zoom, mid and side apart", 0.45, 0.55, 802, 7, 2, 3, {0, 37}},
                      Strip{"zoom on the track's end", 0.85, 1.0, 990, 10, 0, 1, {}},
                      Strip{"0.2 s zoom, the body's left end", 0.3, 0.32, 127, 5, 0, 0, {}}));
