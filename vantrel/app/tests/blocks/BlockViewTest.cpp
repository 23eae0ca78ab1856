/*
 * Exercises a BlockView, which shows one master of a Desk, or the original under number 0.
 * Geometry, axis and wording are checked through static functions on plain rectangles and values;
 * the rest builds a view, paints it into an image, and reads back pixels, hit areas, menus or the
 * desk. The desk is the shared state: tests change its masters and span, the view looks them up by
 * number, and clicks, drags and menu picks write back to it. Painting comes before any use of the
 * control rectangles, since they stay empty until the first paint.
 */
#include "vantrel/app/blocks/BlockView.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "meter/view/ConfirmDialog.h"
#include "vantrel/app/blocks/BodySplit.h"
#include "vantrel/app/runner/Downloads.h"
#include "vantrel/app/blocks/LaneInfo.h"
#include "vantrel/app/panels/TargetLook.h"
#include "vantrel/app/tests/fixtures/DeskWordsTest.h"
#include "vantrel/app/tests/fixtures/StackFixtures.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace orvello;
using namespace orvello::vantrel;
using orvello::vantrel::stack_test::doneFacts;
using orvello::vantrel::stack_test::reportOf;
using orvello::vantrel::test_words::utf8;
namespace gui = korvane::appkit::testing;
namespace theme = orvello::meter::theme;

namespace
{
// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment, so nothing here deletes it.
auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

// Built on the first call and kept until the program ends, so a TrackModel of any fixture can be
// given the same catalogue without a question of lifetime.
ServiceCatalog const& services()
{
    static ServiceCatalog const catalogue = ServiceCatalog::standard();
    return catalogue;
}

/** A stereo source over generated samples. */
class Samples : public meter::SampleSource
{
public:
    // Writes a 220 Hz tone whose loudness swells slowly between nothing and the level, so a
    // painted wave has a visible shape. Ten seconds at the default rate give 80000 frames. The
    // result depends on the arguments alone, which lets two pictures be compared pixel by pixel.
    Samples(double seconds, float level, double rate = 8000.0) : rateHz(rate)
    {
        auto const n = static_cast<size_t>(seconds * rate);
        left.resize(n);
        right.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            float const t = static_cast<float>(i) / static_cast<float>(rate);
            float const swell = 0.5f + 0.5f * std::sin(t * 1.3f);
            left[i] = level * swell * std::sin(t * 2.0f * 3.14159f * 220.0f);
            // The right channel is the left at 70 %, so the two channels have different peaks
            // while sharing their zero crossings.
            right[i] = 0.7f * left[i];
        }
    }
    double sampleRate() const override { return rateHz; }
    std::int64_t frames() const override { return static_cast<std::int64_t>(left.size()); }
    int channels() const override { return 2; }
    // Looks at the left channel only. The window is clipped to the samples at both ends: range(-5,
    // 10) covers frames 0 to 4, because the end is taken from the unclipped start.
    std::pair<float, float> range(std::int64_t first, std::int64_t count) const override
    {
        // Starting from zero means the result spans silence even where the samples in the window
        // have one sign, and a window wholly outside the samples gives {0, 0}.
        float lo = 0, hi = 0;
        for (auto i = std::max<std::int64_t>(first, 0); i < std::min(first + count, frames()); ++i)
        {
            lo = std::min(lo, left[static_cast<size_t>(i)]);
            hi = std::max(hi, left[static_cast<size_t>(i)]);
        }
        return {lo, hi};
    }
    // Copies as many frames as are left and returns that number, so a caller must use the result
    // and not its own count. Unlike range(), a negative start is not clipped but yields 0 frames.
    // Asking for 100 frames at frame 79950 of 80000 returns 50.
    int read(std::int64_t first, int count, float* l, float* r) const override
    {
        if (first < 0 || first >= frames())
            return 0;
        int const n = static_cast<int>(std::min<std::int64_t>(count, frames() - first));
        for (int i = 0; i < n; ++i)
        {
            l[i] = left[static_cast<size_t>(first + i)];
            r[i] = right[static_cast<size_t>(first + i)];
        }
        return n;
    }

private:
    std::vector<float> left, right;
    double rateHz;
};

// Compares red, green and blue one by one and ignores alpha. The channels are widened to int
// before the subtraction, so a difference such as 10 - 12 is -2 and not a wrapped byte. The
// default of 3 leaves room for the rounding of blended colours.
bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

/** How many pixels of the area differ between two pictures. */
int differing(juce::Image const& a, juce::Image const& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (!near(a.getPixelAt(x, y), b.getPixelAt(x, y), 2))
                ++n;
    return n;
}

/** How many pixels of the area are close to a colour. */
int pixelsOf(juce::Image const& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near(image.getPixelAt(x, y), colour, tolerance))
                ++n;
    return n;
}

// GoogleTest builds a fresh fixture for every test, so no desk, track or runner state leaks
// between them. The desk is declared first because the runner is built on it, and members are
// destroyed in reverse order. Views are locals of a test or members of a derived fixture, so they
// go before these three.
struct Block : test_words::DeskWordsTest
{
    Desk desk;
    meter::TrackModel track{services()};
    std::unique_ptr<MasterRunner> runner = std::make_unique<MasterRunner>(desk);

    // Hands the model a finished measurement, so no audio has to be read and the path need not
    // exist. Only the length varies: tests that turn pixels into seconds pass 100 to get round
    // numbers.
    void loadTrack(double seconds = 10.0)
    {
        Measured m;
        m.file = "/nowhere/Song.wav";
        m.report = reportOf(seconds, 0.6f);
        track.setTrack(std::move(m));
    }

    /** A master in a state; done masters are measured, with their result. */
    int master(std::string key, MasterState state, bool measured = true)
    {
        auto& m = desk.add(key, key == "spotify" ? "Spotify" : key, 0);
        m.state = code(state);
        if (state >= MasterState::mastered)
        {
            m.facts = doneFacts();
        }
        if (state == MasterState::done && measured)
        {
            // The optional must hold a value before its report can be assigned through the arrow
            // on the next line.
            m.measured = Measured{};
            m.measured->report = reportOf(10.0, 0.9f, 0.5f);
        }
        return m.number;
    }

    // Dereferences at once, so the number must belong to a master still on the desk; find() gives
    // null for a removed one. Tests that expect a missing master call find() themselves.
    Master& at(int n) { return *desk.find(n); }

    // Paints the view and its children into a cleared image of its own size, with no window
    // needed. Many tests discard the picture and call this for its side effect: painting lays out
    // the controls and marks that later clicks and tooltip queries hit.
    static juce::Image paintOf(BlockView& block)
    {
        juce::Image image(juce::Image::ARGB, block.getWidth(), block.getHeight(), true);
        juce::Graphics g(image);
        block.paintEntireComponent(g, false);
        return image;
    }
};

// The standard block of the geometry tests. Its lowest 6 px are the gap to the next block, which
// is why heights of 120 turn up below.
juce::Rectangle<float> const kBlock{0, 0, 1000, 126};
} // namespace

// Geometry and the time axis

TEST_F(Block, BodyColumnAndStickFollowTheBlocksRectangle)
{
    // The body starts 127 px in and ends 2 px before the block's right: 1000 - 127 - 2 = 871. Its
    // height is 126 less the gap of 6.
    EXPECT_EQ(BlockView::bodyOf(kBlock), (juce::Rectangle<float>{127, 0, 871, 120}));
    // A block too small for a body gets an empty one, never a negative size. The left edge would
    // be 10 + 127 = 137, past the right limit of 10 + 100 - 2 = 108, so it is held at 108.
    EXPECT_EQ(BlockView::bodyOf({10, 20, 100, 4}), (juce::Rectangle<float>{108, 20, 0, 0}));
    EXPECT_EQ(BlockView::columnOf(kBlock), (juce::Rectangle<float>{0, 0, 116, 120}));

    // The active stripe is 6 px wide and the inactive one 3, but both end at x = 124, so
    // activating a block widens the stripe to the left and leaves the body where it is.
    auto const [bar, shown] = BlockView::stripeOf(kBlock, true);
    EXPECT_EQ(bar, (juce::Rectangle<float>{118, 0, 6, 120}));
    EXPECT_TRUE(shown);
    EXPECT_EQ(BlockView::stripeOf(kBlock, false).first, (juce::Rectangle<float>{121, 0, 3, 120}));
    // A block 6 px high is all gap, so no height is left for the stripe and the stick has no
    // outline.
    EXPECT_FALSE(BlockView::stripeOf({0, 0, 1000, 6}, false).second);
    EXPECT_TRUE(BlockView::stickOf({0, 0, 1000, 6}, false).isEmpty());

    // The stick runs down the column's right and back along its foot to the left edge.
    auto const stick = BlockView::stickOf(kBlock, false).getBounds();
    EXPECT_NEAR(stick.getX(), 0.0f, 0.01f);
    EXPECT_NEAR(stick.getRight(), 124.0f, 0.01f);
    EXPECT_NEAR(stick.getY(), 0.0f, 0.01f);
    EXPECT_NEAR(stick.getBottom(), 120.0f, 0.01f);
    // The bounds alone would also fit a filled rectangle. These three points prove the L shape:
    // one inside the upright, one inside the foot, and one in the open column above the foot that
    // must lie outside.
    EXPECT_TRUE(BlockView::stickOf(kBlock, false).contains(122.5f, 60.0f));
    EXPECT_TRUE(BlockView::stickOf(kBlock, false).contains(60.0f, 118.5f));
    EXPECT_FALSE(BlockView::stickOf(kBlock, false).contains(60.0f, 110.0f));
}

TEST_F(Block, SecondsAtClampsAndXAtDoesNot)
{
    auto const body = BlockView::bodyOf(kBlock);
    // With the middle half of a 100 s track in view, the 871 px body covers 25 s to 75 s, about
    // 17.4 px a second.
    desk.setSpan(0.25, 0.75);
    struct Case
    {
        float x;
        double seconds;
    };
    // Positions beside the body still count on along the axis: x = 0 lies 127 px left of it, so 25
    // - 127 / 871 * 50 = 17.7095 s. Only the ends of the track clamp, as the two far positions
    // show with 0 s and 100 s.
    for (auto const c : {Case{127.0f, 25.0}, Case{127.0f + 871.0f / 2.0f, 50.0}, Case{998.0f, 75.0}, Case{0.0f, 17.7095},
                         Case{-2000.0f, 0.0}, Case{5000.0f, 100.0}})
        EXPECT_NEAR(BlockView::secondsAt(c.x, body, desk, 100.0), c.seconds, 1e-3) << c.x;

    EXPECT_FLOAT_EQ(BlockView::xAt(25.0, body, desk, 100.0), 127.0f);
    EXPECT_FLOAT_EQ(BlockView::xAt(75.0, body, desk, 100.0), 998.0f);
    // Second 0 is half a body width before the view, so the result is 127 - 435.5 = -308.5.
    // Holding it at the edge would make something scrolled out of view look as if it stood there.
    EXPECT_FLOAT_EQ(BlockView::xAt(0.0, body, desk, 100.0), 127.0f - 871.0f / 2.0f) << "left of the body, not clamped";
    EXPECT_FLOAT_EQ(BlockView::xAt(100.0, body, desk, 100.0), 998.0f + 871.0f / 2.0f);
    // Both directions need a way out of a division by zero: a track of no length maps to the
    // body's left, and a body of no width maps to the start of the span.
    EXPECT_FLOAT_EQ(BlockView::xAt(40.0, body, desk, 0.0), 127.0f) << "no length: the body's left";
    EXPECT_DOUBLE_EQ(BlockView::secondsAt(300.0f, {127, 0, 0, 120}, desk, 100.0), 25.0) << "empty body: the span's start";
}

TEST_F(Block, ControlsSitInSlotsAtTheBodysRightEnd)
{
    struct Case
    {
        float blockWidth;
        bool offered;
        float menu, download, wave; ///< slot centres; 0 for none
    };
    // A 150 px block has a 21 px body: the menu slot takes it all, the others are 0 px wide.
    Case const cases[] = {
        {1000, true, 998 - 15, 998 - 32 - 14, 998 - 32 - 30 - 14},
        {1000, false, 998 - 15, 0, 998 - 32 - 14},
        {150, true, 148 - 10.5f, 148 - 23, 148 - 25},
        {150, false, 148 - 10.5f, 0, 148 - 23},
        {129, false, 127, 0, 125},
    };
    for (auto const& c : cases)
    {
        auto const body = BlockView::bodyOf({0, 0, c.blockWidth, 126});
        auto const controls = BlockView::controlsOf(body, c.offered);
        for (auto const& [r, centre] : {std::pair{controls.menu, c.menu}, std::pair{controls.download, c.download},
                                        std::pair{controls.wave, c.wave}})
        {
            // Zero in the table marks a button that is not offered. Its rectangle must be empty
            // and not merely placed elsewhere, so that it cannot be hit.
            if (centre == 0)
            {
                EXPECT_TRUE(r.isEmpty()) << c.blockWidth;
                continue;
            }
            // Buttons keep their 24 px size even when the slot is narrower or has no width; the
            // slot then decides only the centre.
            EXPECT_FLOAT_EQ(r.getWidth(), 24.0f);
            EXPECT_FLOAT_EQ(r.getHeight(), 24.0f);
            EXPECT_FLOAT_EQ(r.getY(), 2.0f);
            EXPECT_FLOAT_EQ(r.getCentreX(), centre) << c.blockWidth << (c.offered ? " offered" : "");
        }
    }
    auto const c = BlockView::controlsOf(BlockView::bodyOf(kBlock), false);
    // The area around the buttons spans from the wave to the menu with a margin of 3 px at the
    // sides and 1 px above and below. The loudness labels use it to keep clear of the buttons.
    EXPECT_EQ(BlockView::groupOf(c), c.menu.getUnion(c.wave).expanded(3, 1));
}

// Loudness lines

TEST_F(Block, CeilingAndTargetLinesWithTheirLabels)
{
    juce::Rectangle<float> const plot{127, 0, 871, 100};
    auto const lines = BlockView::linesOf(plot, {plot}, {-1.0, -14.0, true}, 0, 1000, {});
    ASSERT_EQ(lines.ceilings.size(), 1u);
    // A ceiling of −1 dB is an amplitude of 0.891251. Measured from the plot's middle with 1 px
    // kept free at the top, that gives 50 - 49 * 0.891251 = 6.33.
    EXPECT_NEAR(lines.ceilings[0], 6.3f, 0.05f);
    EXPECT_TRUE(lines.hasTarget);
    // The target is placed on a loudness axis and not on the amplitude scale of the wave: −14
    // lands at 35 of 100 px, 2.5 px for each unit. The −4 target further down fits the same axis
    // at 10.
    EXPECT_FLOAT_EQ(lines.target, 35.0f);
    // The literal is split after the minus sign because a hex escape takes every hex digit that
    // follows it. Joined up, the 1 would be read as part of the escape.
    EXPECT_EQ(lines.ceilingText, utf8("TP \xe2\x88\x92" "1.0"));
    EXPECT_EQ(lines.targetText, utf8("target \xe2\x88\x92" "14.0"));
    // Labels: the true peak's just under its line (15 px above would leave the plot), the target's over it.
    // Their right edge: 8 px inside the block.
    EXPECT_EQ(lines.ceilingLabel, (juce::Rectangle<float>{992 - 80, lines.ceilings[0] + 2, 76, 14}));
    EXPECT_EQ(lines.targetLabel, (juce::Rectangle<float>{992 - 190, 20, 106, 14}));
    EXPECT_FLOAT_EQ(BlockView::linesOf({127, 0, 500, 100}, {{127, 0, 500, 100}}, {-1.0, -14.0, true}, 0, 1000, {})
                        .ceilingLabel.getRight(),
                    627 - 4)
        << "or at the plot's right";

    // A target within 18 px of the ceiling puts its label under its line.
    auto const close = BlockView::linesOf(plot, {plot}, {-1.0, -4.0, true}, 0, 1000, {});
    EXPECT_FLOAT_EQ(close.targetLabel.getY(), 12.0f);

    // Channels apart: a ceiling line in each half; the labels follow the first.
    auto const [upper, lower] = meter::PlotPainter::halvesOf(plot);
    auto const apart = BlockView::linesOf(plot, {upper, lower}, {-1.0, -14.0, true}, 0, 1000, {});
    ASSERT_EQ(apart.ceilings.size(), 2u);
    EXPECT_NEAR(apart.ceilings[0], upper.getY() + upper.getHeight() / 2 - (upper.getHeight() / 2 - 1) * 0.891251f, 1e-3);
    EXPECT_NEAR(apart.ceilings[1], lower.getY() + lower.getHeight() / 2 - (lower.getHeight() / 2 - 1) * 0.891251f, 1e-3);

    // Labels that would run under the control group move left of it, both together.
    auto const group = BlockView::groupOf(BlockView::controlsOf(BlockView::bodyOf({0, 0, 1000, 114}), false));
    auto const tall = BlockView::linesOf({127, 4, 871, 100}, {{127, 4, 871, 100}}, {-1.0, -2.0, true}, 0, 1000, group);
    EXPECT_FLOAT_EQ(tall.ceilingLabel.getRight(), group.getX() - 6 - 4);
    EXPECT_FLOAT_EQ(tall.targetLabel.getX(), group.getX() - 6 - 190);
    // Far below the controls they stay at the right.
    auto const low = BlockView::linesOf({127, 4, 871, 300}, {{127, 4, 871, 300}}, {-20.0, -30.0, true}, 0, 1000, group);
    EXPECT_FLOAT_EQ(low.ceilingLabel.getRight(), 992 - 4);
}

TEST_F(Block, ACeilingAtOrAboveFullScaleLiesOnePixelUnderTheRowTopInEveryScale)
{
    // The row starts at y = 10 and not at 0, so an implementation that forgets the row's own
    // offset cannot pass.
    juce::Rectangle<float> const row{0, 10, 100, 80};
    for (int scale = 0; scale <= 6; ++scale)
        for (double ceiling : {0.0, 0.5, 3.0})
            EXPECT_FLOAT_EQ(BlockView::ceilingY(row, ceiling, scale), 11.0f) << scale << " " << ceiling;

    struct Case
    {
        int scale;
        double ceiling;
        float y;
    };
    // −6.0206 dB is half of full scale: halfway up the linear scales, (floor + 6.02) / floor up the decibel ones.
    for (auto const c : {Case{1, -6.0206, 10 + 79 - 78 * 0.5f}, Case{2, -6.0206, 10 + 79 - 78 * 0.498283f},
                         Case{3, -6.0206, 10 + 79 - 78 * 0.749142f}, Case{4, -6.0206, 10 + 79 - 78 * 0.874571f},
                         Case{5, -6.0206, 10 + 79 - 78 * 0.899657f},
                         Case{2, -30.0, 89.0f}, Case{0, -6.0206, 10 + 40 - 39 * 0.5f}})
        EXPECT_NEAR(BlockView::ceilingY(row, c.ceiling, c.scale), c.y, 1e-3) << c.scale << " " << c.ceiling;
}

TEST_F(Block, OnlyMastersWithATargetDrawATargetLine)
{
    int const spotify = master("spotify", MasterState::done);
    int const dense = master("curve4Dense", MasterState::done);
    auto const a = desk.linesOf(spotify);
    auto const b = desk.linesOf(dense);
    // Both optionals are checked first, since they are dereferenced below. A master without a
    // target still has lines: its ceiling is drawn, and only the target's flag, text and label
    // stay empty.
    ASSERT_TRUE(a && b);
    juce::Rectangle<float> const plot{127, 0, 871, 100};
    EXPECT_TRUE(BlockView::linesOf(plot, {plot}, *a, 0, 1000, {}).hasTarget);
    auto const rule4 = BlockView::linesOf(plot, {plot}, *b, 0, 1000, {});
    EXPECT_FALSE(rule4.hasTarget);
    EXPECT_TRUE(rule4.targetText.isEmpty());
    EXPECT_TRUE(rule4.targetLabel.isEmpty());
}

// Words

TEST_F(Block, ProgressWordsByStatePassAndStage)
{
    struct Case
    {
        int state;
        double bar;
        int pass, passes;
        Stage stage;
        double value;
        char const* words;
    };
    // The percentage comes from the value passed in and not from the bar, rounded to whole
    // numbers: 0.288 reads 29 %. The bar and the pass counts only choose the wording. If the pass
    // overtakes the estimate, the estimate is raised to match, so pass 6 of 5 reads "Pass 6 of
    // ~6". A value that is not a number reads 0 %.
    Case const cases[] = {
        {0, 0.0, 0, 0, Stage::none, 0.0, "Waiting for a free core"},
        {1, 0.3, 0, 0, Stage::settingLoudness, 0.288, "Setting the loudness \xc2\xb7 29 %"},
        {1, 0.5, 2, 5, Stage::pass, 0.48, "Pass 2 of ~5 \xc2\xb7 48 %"},
        {1, 0.5, 2, 5, Stage::rendering, 0.48, "Rendering \xc2\xb7 Pass 2 of ~5 \xc2\xb7 48 %"},
        {1, 0.5, 6, 5, Stage::pass, 0.48, "Pass 6 of ~6 \xc2\xb7 48 %"},
        {1, 0.5, 0, 0, Stage::none, 0.48, "Rendering \xc2\xb7 48 %"},
        {2, 1.0, 0, 0, Stage::writingFile, 0.96, "Writing the file \xc2\xb7 96 %"},
        {3, 1.0, 0, 0, Stage::none, 0.96, "Rendering \xc2\xb7 96 %"},
        // Starting: no bar yet, or passes known and none begun.
        {1, 0.0, 0, 0, Stage::measuringSource, 0.0, "Measuring the source"},
        {1, 0.0, 0, 0, Stage::none, 0.0, "Starting"},
        {1, 0.2, 0, 4, Stage::delivering, 0.2, "Delivering"},
        {1, 0.5, 1, 3, Stage::pass, std::numeric_limits<double>::quiet_NaN(), "Pass 1 of ~3 \xc2\xb7 0 %"},
    };
    for (auto const& c : cases)
    {
        Master m;
        m.state = c.state;
        m.progress.bar = c.bar;
        m.progress.pass = c.pass;
        m.progress.passes = c.passes;
        m.progress.stage = c.stage;
        EXPECT_EQ(BlockView::progressWords(m, c.value), utf8(c.words)) << c.words;
    }
}

TEST_F(Block, ShownProgressWithoutAGlide)
{
    struct Case
    {
        int state;
        double bar;
        bool measured;
        double value;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // The reported bar is held to 0..1 and scaled by 0.96, so 0.5 shows as 0.48 and 1.7 as 0.96.
    // States 2 and 3 ignore the bar and stand at 0.96, and the last 4 % appears only when the
    // measurement is there. Not-a-number has to be caught separately, because comparisons with it
    // are false and clamping alone may let it through.
    for (auto const c : {Case{1, 0.5, false, 0.48}, Case{1, -0.2, false, 0.0}, Case{1, 1.7, false, 0.96},
                         Case{1, nan, false, 0.0}, Case{0, 0.4, false, 0.384}, Case{2, 0.1, false, 0.96},
                         Case{3, 0.1, false, 0.96}, Case{3, 0.1, true, 1.0}})
    {
        Master m;
        m.state = c.state;
        m.progress.bar = c.bar;
        if (c.measured)
            m.measured = Measured{};
        EXPECT_DOUBLE_EQ(BlockView::progressOf(m), c.value) << c.state << " " << c.bar;
    }
}

TEST_F(Block, AfterWorkAndKeptGentlerWords)
{
    Master m;
    EXPECT_TRUE(BlockView::afterWords(m).isEmpty());
    m.afterProgress = MasterProgress{};
    // Try and stage are joined only where both exist: with stage none the separator goes too, and
    // with try 0 the stage stands alone.
    m.afterProgress->tryNumber = 2;
    m.afterProgress->stage = Stage::gradingDamage;
    EXPECT_EQ(BlockView::afterWords(m), utf8("Gentler: try 2 \xc2\xb7 Grading damage"));
    m.afterProgress->stage = Stage::none;
    EXPECT_EQ(BlockView::afterWords(m), "Gentler: try 2");
    m.afterProgress->tryNumber = 0;
    m.afterProgress->stage = Stage::measuringImpact;
    EXPECT_EQ(BlockView::afterWords(m), "Measuring impact");

    EXPECT_TRUE(BlockView::swapWords(m).isEmpty());
    // The swap holds the values of the master that was replaced, and the master's own fields hold
    // those of the kept one, so the arrow reads from 1.50 to 0.80. Scores are negative inside and
    // shown without their sign.
    m.swap = Master::Swap{-1.24, DamageGrade::slightlyAnnoying, DamageScore{-1.5, {}}};
    m.damage = DamageGrade::perceptible;
    m.damageScore = DamageScore{-0.8, {}};
    EXPECT_EQ(BlockView::swapWords(m), utf8("\xe2\x88\x92" "1.2 LU quieter \xc2\xb7 damage 1.50 \xe2\x86\x92 0.80"));
    // A change of −0.04 rounds to zero and must then lose its minus sign as well. Grade none shows
    // a dash in place of a number.
    m.swap = Master::Swap{-0.04, DamageGrade::none, {}};
    m.damage = DamageGrade::none;
    EXPECT_EQ(BlockView::swapWords(m), utf8("0.0 LU quieter \xc2\xb7 damage \xe2\x80\x94 \xe2\x86\x92 \xe2\x80\x94"));
    // A swap read back from a project knows only the kept master.
    m.swap = Master::Swap{-5.8, DamageGrade::none, {}, false};
    m.damage = DamageGrade::perceptible;
    m.damageScore = DamageScore{-0.93, {}};
    EXPECT_EQ(BlockView::swapWords(m), utf8("gentler kept \xc2\xb7 damage 0.93"));
    m.damage = DamageGrade::none;
    EXPECT_EQ(BlockView::swapWords(m), utf8("gentler kept \xc2\xb7 damage \xe2\x80\x94"));
}

TEST_F(Block, SweepEasesAcrossTheBodyEvery1400Ms)
{
    juce::Rectangle<float> const body{127, 0, 871, 120};
    // The sweep travels the body's width plus 140 px, so it runs out past the right end before it
    // starts again. Half of the period is half of the way: 127 + 505.5 = 632.5.
    EXPECT_FLOAT_EQ(BlockView::sweepX(700, body), 127 + (871 + 140) / 2.0f);
    EXPECT_FLOAT_EQ(BlockView::sweepX(0, body), 127);
    // Time wraps at the period, so 1400 ms equals 0 ms and 2100 ms equals 700 ms. A negative time
    // is held at the start and not wrapped to a position in the middle.
    EXPECT_FLOAT_EQ(BlockView::sweepX(1400, body), 127);
    EXPECT_FLOAT_EQ(BlockView::sweepX(2100, body), 127 + (871 + 140) / 2.0f);
    EXPECT_FLOAT_EQ(BlockView::sweepX(-500, body), 127);
    // The easing is t * t * (3 - 2t). A quarter of the period gives 0.0625 * 2.5 = 0.15625 of the
    // way, well short of the 0.25 of a steady motion.
    EXPECT_FLOAT_EQ(BlockView::sweepX(350, body), 127 + (871 + 140) * (3 - 0.5f) * 0.0625f);
}

// Timer

TEST_F(Block, TheTimerRunsOnlyWhileTheMasterIsWorkedOn)
{
    int const fresh = master("spotify", MasterState::waiting);
    int const done = master("cd", MasterState::done);
    int const running = master("lp", MasterState::running);
    // The constructor alone decides whether the timer starts, before any size, paint or report.
    // The original and a number the desk does not know have nothing to animate.
    BlockView original(0, desk, track, *runner, nullptr);
    BlockView a(fresh, desk, track, *runner, nullptr);
    BlockView b(done, desk, track, *runner, nullptr);
    BlockView c(running, desk, track, *runner, nullptr);
    BlockView unknown(99, desk, track, *runner, nullptr);
    EXPECT_FALSE(original.isTimerRunning());
    EXPECT_TRUE(a.isTimerRunning());
    EXPECT_FALSE(b.isTimerRunning());
    EXPECT_TRUE(c.isTimerRunning());
    EXPECT_FALSE(unknown.isTimerRunning());

    // States are set directly to walk one view through its life. The timer runs on through state
    // 2, stops at 3, and starts again when the master goes back to 1. This master has no
    // measurement at state 3, so the stop rests on the state alone.
    desk.find(running)->state = 2;
    c.progressMoved();
    EXPECT_TRUE(c.isTimerRunning());
    desk.find(running)->state = 3;
    c.progressMoved();
    EXPECT_FALSE(c.isTimerRunning());
    desk.find(running)->state = 1;
    c.progressMoved();
    EXPECT_TRUE(c.isTimerRunning());
    desk.find(running)->state = 4;
    // Here no report arrives after the change, so the tick itself has to notice that the work has
    // ended; otherwise the timer would run on for a finished master.
    c.timerCallback();
    EXPECT_FALSE(c.isTimerRunning());
    // Removing the master leaves the view alive with a number that no longer resolves. The next
    // tick must cope with that and stop the timer.
    desk.remove(fresh);
    a.timerCallback();
    EXPECT_FALSE(a.isTimerRunning());
}

TEST_F(Block, TheGlideFollowsTheMastersJob)
{
    auto& m = at(master("spotify", MasterState::running));
    m.job = 7;
    m.progress.bar = 0.5;
    m.progress.stage = Stage::rendering;
    double now = 100.0;
    BlockView block(m.number, desk, track, *runner, nullptr);
    // The clock counts in seconds and is replaced by a variable, so the glide advances exactly as
    // far as the test says and not by how long the machine takes.
    block.clock = [&now] { return now; };
    block.setSize(1000, 126);
    (void)paintOf(block);
    // 871 * 0.48 = 418.08, so 418 px and 48 %.
    EXPECT_EQ(block.lastProgress(), (std::pair<int, int>{418, 48})) << "before the glide: the bar x 0.96";

    block.progressMoved();
    // Forty ticks of a thirtieth of a second make about 1.3 s with no new report. The bar must
    // neither stay at zero nor run far ahead of what was last reported.
    for (int i = 0; i < 40; ++i)
    {
        now += 1.0 / 30.0;
        block.timerCallback();
    }
    (void)paintOf(block);
    auto const [pixels, percent] = block.lastProgress();
    EXPECT_GT(percent, 0) << "the glide moved on";
    EXPECT_LE(percent, 60) << "not far past the report";
    // One percent of the body is 8.71 px. Pixels and percent are rounded apart from each other, so
    // they may disagree by up to about that much.
    EXPECT_NEAR(pixels, 871.0 * percent / 100.0, 9.0);

    // A new job of the same master starts the bar afresh.
    m.job = 8;
    m.progress.bar = 0.1;
    block.progressMoved();
    (void)paintOf(block);
    EXPECT_LT(block.lastProgress().second, percent);
}

// Painting

TEST_F(Block, AnUnknownNumberDrawsGroundColumnStickAndAnEmptyBody)
{
    BlockView block(42, desk, track, *runner, nullptr);
    block.setSize(600, 126);
    auto const image = paintOf(block);
    // Row 123 lies in the 6 px gap below the body, which ends at 120.
    EXPECT_TRUE(near(image.getPixelAt(2, 123), theme::kGround)) << "the gap under the block";
    EXPECT_TRUE(near(image.getPixelAt(400, 60), theme::kLane)) << "an empty body";
    EXPECT_TRUE(block.controls().menu.isEmpty());
    EXPECT_TRUE(block.tipAt({40, 40}).isEmpty());
    EXPECT_EQ(block.menu().getNumItems(), 1) << "only hide";
}

TEST_F(Block, ASwapInPlaceShowsTheNewWaveLiftAndSpread)
{
    loadTrack();
    desk.setPlace(Desk::Pane::delta, Desk::Place::inBlocks);
    int const n = master("spotify", MasterState::done);
    auto first = std::make_shared<Samples>(10.0, 0.9f);
    // The test keeps its own reference to the first samples so that it can choose the moment they
    // are let go.
    at(n).samples = first;
    desk.setActive(n);
    BlockView block(n, desk, track, *runner, nullptr);
    block.setSize(1000, 200);
    auto const before = paintOf(block);
    auto const infos = BlockView::infosOf(block.getLocalBounds().toFloat(), desk.cutsOf(n));
    ASSERT_FALSE(infos.second.isEmpty());

    // The gentler try replaces the measurement and the samples in place: same address, same length.
    auto* kept = desk.find(n);
    // The address is noted to prove that the report is overwritten where it lies. A view that kept
    // its prepared picture by address or length alone would see no change and go on drawing the
    // old one.
    LoudnessReport const* address = &kept->measured->report;
    kept->measured->report = reportOf(10.0, 0.3f, 2.0f);
    ASSERT_EQ(&kept->measured->report, address);
    kept->samples = std::make_shared<Samples>(10.0, 0.3f);
    // With the master's pointer already replaced, this drops the test's own reference as well. The
    // second paint therefore has to work from the new samples and cannot lean on the old ones.
    first.reset();
    auto const after = paintOf(block);

    auto const rows = BodySplit::of(BlockView::bodyOf(block.getLocalBounds().toFloat()), desk.cutsOf(n));
    EXPECT_GT(differing(before, after, rows.wave.toNearestInt().reduced(0, 6)), 500) << "the new wave";
    auto const cells = infos.second.toNearestInt().withTrimmedTop(16);
    EXPECT_GT(differing(before, after, cells), 10) << "the new lift and spread";
    // A third paint must differ from the first by the same count as the second did, so the new
    // cells are not replaced by the old ones once the change has been taken in.
    EXPECT_EQ(differing(before, paintOf(block), cells), differing(before, after, cells)) << "and it stays";
}

TEST_F(Block, PictureOfEveryKindOfBlock)
{
    // The rows are painted one under the other into a single picture, and the checks then read
    // pixels relative to the top of a row. The desk is fully set up beforehand, because a view's
    // picture depends on the active master and on the panes placed in the blocks.
    loadTrack();
    desk.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
    desk.setPlace(Desk::Pane::delta, Desk::Place::inBlocks);
    double const now = 0.7;

    int const done = master("spotify", MasterState::done);
    at(done).samples = std::make_shared<Samples>(10.0, 0.9f);
    at(done).damage = DamageGrade::perceptible;
    at(done).damageScore = DamageScore{-0.62, 0.1};
    at(done).swap = Master::Swap{-0.8, DamageGrade::slightlyAnnoying, DamageScore{-1.4, {}}};
    desk.notes.add(done, "brighter than the original", 1000);
    int const running = master("lp", MasterState::running);
    at(running).progress.bar = 0.5;
    at(running).progress.stage = Stage::rendering;
    int const fresh = master("cd", MasterState::waiting);
    int const unmeasured = master("club", MasterState::done, false);
    int const after = master("youtube", MasterState::done);
    at(after).afterProgress = MasterProgress{};
    at(after).afterProgress->stage = Stage::gradingDamage;
    at(after).afterProgress->tryNumber = 2;
    at(after).afterProgress->walk = 0.4;
    int const failed = master("appleMusic", MasterState::failed);
    at(failed).clippedRefused = true;
    desk.setActive(done);

    struct Row
    {
        int number;
        int height;
    };
    std::vector<Row> const rows{{0, 126},          {done, 230},  {running, 100}, {fresh, 100},
                                {unmeasured, 100}, {after, 126}, {failed, 100}};
    int total = 0;
    for (auto const& r : rows)
        total += r.height;
    juce::Image picture(juce::Image::ARGB, 1000, total, true);
    std::vector<std::unique_ptr<BlockView>> blocks;
    int y = 0;
    for (auto const& r : rows)
    {
        auto block = std::make_unique<BlockView>(r.number, desk, track, *runner, nullptr);
        // A fixed clock freezes the sweep at 700 ms, so the expected x can be worked out below.
        block->clock = [now] { return now; };
        block->setSize(1000, r.height);
        juce::Graphics g(picture);
        // Moving the origin lets a view paint at its own 0, 0, and the clip keeps it from painting
        // over its neighbours in the shared picture.
        g.setOrigin(0, y);
        g.reduceClipRegion(0, 0, 1000, r.height);
        block->paintEntireComponent(g, false);
        y += r.height;
        // The views are kept because their areas and last progress are queried further down, after
        // the loop.
        blocks.push_back(std::move(block));
    }
    test_images::saveArtefact(picture, "desk-block-kinds.png");

    // Sums the heights of the rows before i. Row 1 starts at 126, row 2 at 126 + 230 = 356 and row
    // 3 at 456.
    auto rowTop = [&](size_t i) {
        int top = 0;
        for (size_t k = 0; k < i; ++k)
            top += rows[k].height;
        return top;
    };
    auto const lane = theme::kLane;

    // The original: its wave and no loudness lines, no badge.
    auto const originalBody = BlockView::bodyOf({0, 0, 1000, 126}).toNearestInt();
    // Counts the pixels that are not bare lane, so it holds whatever colours the wave is drawn in.
    EXPECT_GT(originalBody.getWidth() * originalBody.getHeight() - pixelsOf(picture, originalBody, lane, 2), 5000)
        << "its wave";
    EXPECT_EQ(pixelsOf(picture, originalBody, juce::Colour(0xffff3030), 40), 0) << "no ceiling line";

    // The done master: active, both panes in the blocks, damage bar, gentler words and notes mark.
    auto const& d = *blocks[1];
    EXPECT_FALSE(d.notesArea().isEmpty());
    EXPECT_FALSE(d.swapArea().isEmpty());
    EXPECT_FALSE(d.chipArea().isEmpty()) << "the damage bar";
    auto const cuts = desk.cutsOf(done);
    EXPECT_TRUE(cuts.gainReduction && cuts.delta);
    auto const split = BodySplit::of(BlockView::bodyOf({0, 0, 1000, 230}), cuts);
    int const top1 = rowTop(1);
    auto const paneLine = theme::kEdge.brighter(0.3f);
    EXPECT_TRUE(near(picture.getPixelAt(500, top1 + static_cast<int>(split.gainReduction.getY())), paneLine, 2));
    EXPECT_TRUE(near(picture.getPixelAt(500, top1 + static_cast<int>(split.delta.getY())), paneLine, 2));
    // The ceiling line of −1 dBTP, dashed, 6 px on and 4 off.
    auto const plotTop = top1 + 4.0f;
    auto const plotH = split.wave.getHeight() - 8.0f;
    int const cy = static_cast<int>(plotTop + plotH / 2 - (plotH / 2 - 1) * 0.891251f);
    int reds = 0;
    for (int x = 127; x < 900; ++x)
        reds += picture.getPixelAt(x, cy).getRed() > 150 && picture.getPixelAt(x, cy).getGreen() < 90 ? 1 : 0;
    // Dashes of 6 px in every 10 would colour about 464 of the 773 columns. The limit of 210
    // leaves room for whatever is drawn over the line and for softened dash ends.
    EXPECT_GT(reds, 700 * 6 / 10 / 2) << "dashes along the ceiling";

    // Running at bar 0.5 before a tick: tint and a 4 px bar to 0.48 of the width, in its ink.
    int const top2 = rowTop(2);
    auto const ink = targetInk("lp");
    // The order of the layers matters: the tint lies on the lane at 8 %, and the bar lies on the
    // tint at 85 %. Mixing the bar with the bare lane would give another colour.
    auto const tint = lane.overlaidWith(ink.withAlpha(0.08f));
    auto const bar = tint.overlaidWith(ink.withAlpha(0.85f));
    // The edge is at 127 + 418 = 545. Samples are taken a few pixels to either side, so a softened
    // edge column cannot decide the result. The block is 100 px high and its body 94, which puts
    // the 4 px bar in rows 90 to 93.
    float const end = 127 + 871 * 0.48f;
    EXPECT_TRUE(near(picture.getPixelAt(static_cast<int>(end) - 3, top2 + 92), bar));
    EXPECT_TRUE(near(picture.getPixelAt(static_cast<int>(end) - 3, top2 + 90), bar));
    EXPECT_TRUE(near(picture.getPixelAt(static_cast<int>(end) - 3, top2 + 89), tint)) << "the bar is 4 px high";
    EXPECT_TRUE(near(picture.getPixelAt(static_cast<int>(end) + 3, top2 + 92), lane));
    EXPECT_TRUE(near(picture.getPixelAt(static_cast<int>(end) - 30, top2 + 10), tint));
    EXPECT_TRUE(near(picture.getPixelAt(static_cast<int>(end) + 30, top2 + 10), lane));
    EXPECT_EQ(blocks[2]->lastProgress(), (std::pair<int, int>{418, 48}));

    // New: the sweep at 700 ms and no bar.
    int const top3 = rowTop(3);
    auto const freshInk = targetInk("cd");
    // The sweep's line stands at 632 after cutting off the half pixel. The bar belonging to it
    // trails to the left along the foot, so the far left at x = 140 stays empty while 20 px behind
    // the line is coloured.
    int const sx = static_cast<int>(BlockView::sweepX(700, {127, 0, 871, 94}));
    EXPECT_TRUE(near(picture.getPixelAt(sx, top3 + 20), freshInk, 6)) << "the sweep's line";
    EXPECT_TRUE(near(picture.getPixelAt(sx + 3, top3 + 20), lane));
    EXPECT_TRUE(near(picture.getPixelAt(140, top3 + 92), lane)) << "no bar";
    EXPECT_FALSE(near(picture.getPixelAt(sx - 20, top3 + 92), lane)) << "the sweep's own bar";

    // Done but unmeasured: the progress display at 0.96, no wave.
    int const top4 = rowTop(4);
    auto const clubInk = targetInk("club");
    auto const clubBar = lane.overlaidWith(clubInk.withAlpha(0.08f)).overlaidWith(clubInk.withAlpha(0.85f));
    // Its edge is at 127 + 836 = 963. The picture is that of a running master, because the missing
    // measurement and not the state decides whether a wave can be shown.
    EXPECT_TRUE(near(picture.getPixelAt(127 + static_cast<int>(871 * 0.96f) - 3, top4 + 92), clubBar));
    EXPECT_TRUE(near(picture.getPixelAt(127 + static_cast<int>(871 * 0.96f) + 3, top4 + 92), lane));

    // After-work at stage 7: the track and its fill to the walk along the wave's foot.
    int const top5 = rowTop(5);
    auto const afterInk = targetInk("youtube");
    auto const afterWave = BodySplit::of(BlockView::bodyOf({0, 0, 1000, 126}), desk.cutsOf(after)).wave;
    // The track's thickness is 3 % of the wave's height, held between 2 and 4 px, and it sits 2 px
    // above the wave's foot. The sample row goes through its middle.
    float const dd = std::clamp(0.03f * afterWave.getHeight(), 2.0f, 4.0f);
    int const trackY = top5 + static_cast<int>(afterWave.getBottom() - 2 - dd + dd / 2);
    // The track is inset by 3 px on both sides, from 130 over 865 px, so a walk of 0.4 ends at 130
    // + 346 = 476.
    int const walkX = static_cast<int>(130 + 865 * 0.4f);
    // The colour of the bare track is read from the picture itself and then used as the ground for
    // the expected fill, so the test does not depend on how the track is mixed.
    auto const unfilled = picture.getPixelAt(walkX + 20, trackY);
    EXPECT_TRUE(near(unfilled, picture.getPixelAt(walkX + 200, trackY), 4)) << "the bare track past the walk";
    EXPECT_TRUE(near(picture.getPixelAt(walkX - 20, trackY), unfilled.overlaidWith(afterInk.withAlpha(0.7f)), 6))
        << "filled in its ink to the walk";

    // Failed: the words in kHot.
    int const top6 = rowTop(6);
    EXPECT_GT(pixelsOf(picture, {127, top6, 871, 94}, theme::kHot, 10), 40);
}

// Pointer

struct BlockOnScreen : Block
{
    std::vector<double> seeks;
    std::unique_ptr<BlockView> block;
    std::unique_ptr<gui::OnScreen> screen;

    void show(int n, int height = 126)
    {
        // The old screen has to go before the view it refers to is replaced on the next line.
        screen.reset();
        block = std::make_unique<BlockView>(n, desk, track, *runner, nullptr);
        // Seeks are only recorded and the track's playhead is not moved, so the line stays where
        // the test put it.
        block->onSeek = [this](double s) { seeks.push_back(s); };
        block->setSize(1000, height);
        (void)paintOf(*block);
        screen = std::make_unique<gui::OnScreen>(*block);
    }

    // Moves to the point first, as a real pointer would, then presses and releases there with no
    // drag in between, which is what the view takes for a click and not for a pan or a seek.
    void click(juce::Point<float> at)
    {
        screen->move(at);
        screen->press(at);
        screen->release(at);
    }

    void TearDown() override
    {
        // Menus are closed first, while the view they were opened from still exists; then the
        // screen goes, then the view.
        juce::PopupMenu::dismissAllActiveMenus();
        screen.reset();
        block.reset();
    }
};

TEST_F(BlockOnScreen, AClickChoosesOnlyADoneMeasuredMaster)
{
    loadTrack();
    int const running = master("spotify", MasterState::running);
    int const unmeasured = master("lp", MasterState::done, false);
    int const done = master("cd", MasterState::done);
    struct Case
    {
        int number;
        int active;
    };
    for (auto const c : {Case{running, 0}, Case{unmeasured, 0}, Case{done, done}})
    {
        desk.setActive(0);
        show(c.number);
        // This point is in the body, well under the buttons, which end at y = 26.
        click({300, 80});
        EXPECT_EQ(desk.active, c.active) << c.number;
        screen.reset();
    }
    // Starting from another active master shows that the click on the original really sets 0, and
    // that 0 is not simply left over.
    desk.setActive(done);
    show(0);
    click({300, 80});
    EXPECT_EQ(desk.active, 0) << "the original";
}

TEST_F(BlockOnScreen, DraggingThePlayheadLineSeeksAndAPanDragMovesTheSpan)
{
    loadTrack(100.0);
    int const done = master("cd", MasterState::done);
    track.setPlayhead(50.0);
    show(done);
    // Second 50 of 100 is the middle of the body: 127 + 435.5 = 562.5. The line can be grabbed up
    // to 4 px to the side.
    float const lineX = BlockView::xAt(50.0, BlockView::bodyOf({0, 0, 1000, 126}), desk, 100.0);
    EXPECT_TRUE(block->onLine({lineX + 4, 80}));
    EXPECT_FALSE(block->onLine({lineX + 5, 80}));

    screen->move({lineX, 80});
    screen->press({lineX, 80});
    screen->drag({lineX + 100, 80});
    // A quarter of the body is a quarter of the 100 s in view, so the line goes from 50 s to 75 s.
    // Only the last seek is checked, since earlier drags report positions on the way.
    screen->drag({lineX + 871.0f / 4, 80});
    screen->release({lineX + 871.0f / 4, 80});
    ASSERT_FALSE(seeks.empty());
    EXPECT_NEAR(seeks.back(), 75.0, 0.01);
    EXPECT_EQ(desk.active, 0) << "a seek never chooses";
    EXPECT_EQ(desk.spanFrom, 0.0);

    // A press on the line released without moving is a click.
    seeks.clear();
    click({lineX, 80});
    EXPECT_TRUE(seeks.empty());
    EXPECT_EQ(desk.active, done);

    desk.setActive(0);
    desk.setSpan(0.25, 0.75);
    (void)paintOf(*block);
    // Second 50 is still in the middle of the new span, at 562.5, so a press at 300 is far from
    // the line and the drag pans.
    screen->move({300, 80});
    screen->press({300, 80});
    screen->drag({340, 80});
    screen->drag({400, 80});
    screen->release({400, 80});
    // Dragging to the right brings earlier time into view. The full 100 px would be 100 / 871 *
    // 0.5 = 0.057 of the track, leaving the start near 0.19. The width of the span must not change
    // on the way.
    EXPECT_LT(desk.spanFrom, 0.25) << "the span follows the pointer";
    EXPECT_NEAR(desk.spanTo - desk.spanFrom, 0.5, 1e-9);
    EXPECT_EQ(desk.active, 0) << "a pan never chooses";
    EXPECT_TRUE(seeks.empty());
}

TEST_F(BlockOnScreen, WithoutATrackThereIsNoLineAndDragsPan)
{
    int const done = master("cd", MasterState::done);
    desk.setSpan(0.25, 0.75);
    show(done);
    // With no length the axis maps to the body's left edge, so that is where a line would wrongly
    // be found. The press goes 1 px beside it and must start a pan.
    float const x = BlockView::bodyOf({0, 0, 1000, 126}).getX();
    EXPECT_FALSE(block->onLine({x, 80}));
    screen->move({x + 1, 80});
    screen->press({x + 1, 80});
    screen->drag({x + 60, 80});
    screen->drag({x + 100, 80});
    screen->release({x + 100, 80});
    EXPECT_TRUE(seeks.empty());
    EXPECT_LT(desk.spanFrom, 0.25);
}

TEST_F(BlockOnScreen, TheWaveButtonFlipsTheWaveAndRightClickOpensTheMenu)
{
    loadTrack();
    int const done = master("cd", MasterState::done);
    show(done);
    auto const wave = block->controls().wave;
    ASSERT_FALSE(wave.isEmpty());
    click(wave.getCentre());
    EXPECT_FALSE(desk.find(done)->wave);
    EXPECT_EQ(desk.active, 0) << "a control is not a choice";
    (void)paintOf(*block);
    click(wave.getCentre());
    EXPECT_TRUE(desk.find(done)->wave);

    show(0);
    click(block->controls().wave.getCentre());
    EXPECT_FALSE(desk.originalWave);

    screen->move({500, 60});
    screen->press({500, 60}, juce::ModifierKeys::rightButtonModifier);
    screen->release({500, 60});
    // The menu opens some time after the click, so the test keeps events flowing and tries to
    // dismiss. The call returns true only when a menu was open, which is the proof that one
    // appeared.
    EXPECT_TRUE(gui::pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 5000));
    EXPECT_EQ(desk.active, 0);

    click(block->controls().menu.getCentre());
    EXPECT_TRUE(gui::pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 5000));
}

TEST_F(BlockOnScreen, APressBeforeTheFirstPaintHitsOnlyTheBody)
{
    loadTrack();
    int const done = master("cd", MasterState::done);
    // Built by hand and not through show(), which paints. The event is likewise passed straight to
    // the view, since bringing it on screen could paint it first.
    block = std::make_unique<BlockView>(done, desk, track, *runner, nullptr);
    block->setSize(1000, 126);
    auto const wave = BlockView::controlsOf(BlockView::bodyOf({0, 0, 1000, 126}), false).wave;
    EXPECT_TRUE(block->controls().wave.isEmpty());
    juce::MouseEvent const e(juce::Desktop::getInstance().getMainMouseSource(), wave.getCentre(),
                             juce::ModifierKeys::leftButtonModifier, 0, 0, 0, 0, 0, block.get(), block.get(),
                             juce::Time::getCurrentTime(), wave.getCentre(), juce::Time::getCurrentTime(), 1, false);
    block->mouseDown(e);
    block->mouseUp(e.withNewPosition(wave.getCentre()));
    // The press lands where the wave button would be after a paint. As no button has been laid out
    // yet, it counts as a click on the body: the wave stays on and the master is chosen.
    EXPECT_TRUE(desk.find(done)->wave);
    EXPECT_EQ(desk.active, done);
}

// Menu

TEST_F(Block, MenuItemsByMasterAndHooks)
{
    loadTrack();
    int const spotify = master("spotify", MasterState::done);
    at(spotify).damage = DamageGrade::perceptible;
    at(spotify).damageScore = DamageScore{-0.7, {}};
    int const running = master("cd", MasterState::running);
    desk.notes.add(spotify, "keep", 1);

    // Reduces a menu to its texts and enabled flags, leaving out separators, so that the lists
    // below compare only what can be picked.
    auto texts = [](juce::PopupMenu const& menu) {
        std::vector<std::pair<juce::String, bool>> out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSeparator)
                out.emplace_back(it.getItem().text, it.getItem().isEnabled);
        return out;
    };

    std::vector<std::pair<int, bool>> notes;
    std::vector<int> fits;
    BlockView block(spotify, desk, track, *runner, nullptr);
    block.onNotes = [&](int n, bool add) { notes.emplace_back(n, add); };

    using Items = std::vector<std::pair<juce::String, bool>>;
    EXPECT_EQ(texts(block.menu()), (Items{{"Add note", true}, {"Show notes", true}, {"Hide", true}, {"Delete", true}}))
        << "no fit without the owner's hook";
    block.onFit = [&](int n) { fits.push_back(n); };
    EXPECT_EQ(texts(block.menu()), (Items{{"Add note", true},
                                          {"Show notes", true},
                                          {"Optimize loudness/damage more precisely", false},
                                          {"Hide", true},
                                          {"Delete", true}}))
        << "offered but not settled as a rule-4 master: disabled";

    BlockView original(0, desk, track, *runner, nullptr);
    original.onFit = [&](int n) { fits.push_back(n); };
    // The original gets "Add note" without an onNotes hook, so the hook is not what keeps it from
    // the running master below. It has no "Delete" and no fit, even with onFit set.
    EXPECT_EQ(texts(original.menu()), (Items{{"Add note", true}, {"Hide", true}}));
    BlockView working(running, desk, track, *runner, nullptr);
    working.onFit = [&](int n) { fits.push_back(n); };
    EXPECT_EQ(texts(working.menu()), (Items{{"Optimize loudness/damage more precisely", false}, {"Hide", true}, {"Delete", true}}));

    // Downloads come first, set apart.
    block.offer.addTo = [](juce::PopupMenu& menu, int n) { menu.addItem(100 + n, "Download"); };
    // The menu is kept in a local because the iterator walks the menu it was given and does not
    // keep it alive.
    auto const withDownload = block.menu();
    juce::PopupMenu::MenuItemIterator first(withDownload);
    ASSERT_TRUE(first.next());
    EXPECT_EQ(first.getItem().text, "Download");
    ASSERT_TRUE(first.next());
    EXPECT_TRUE(first.getItem().isSeparator);

    // Each item's action; "Delete" in kHot asks the runner.
    auto run = [](juce::PopupMenu const& menu, juce::String const& text) {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == text)
            {
                ASSERT_TRUE(it.getItem().action);
                it.getItem().action();
                return;
            }
        FAIL() << text;
    };
    auto menu = block.menu();
    run(menu, "Add note");
    run(menu, "Show notes");
    EXPECT_EQ(notes, (std::vector<std::pair<int, bool>>{{spotify, true}, {spotify, false}}));
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "Delete")
            EXPECT_EQ(it.getItem().colour, theme::kHot);
    // Hiding is tested before deleting, because the flag can only be read while the master exists.
    // Both picks come from the menu built earlier, so its actions must look the master up when
    // they run.
    int const n = spotify;
    run(menu, "Hide");
    EXPECT_TRUE(desk.find(n)->hidden);
    run(menu, "Delete");
    EXPECT_EQ(desk.find(n), nullptr);

    auto originalMenu = original.menu();
    run(originalMenu, "Hide");
    EXPECT_TRUE(desk.originalHidden);
}

TEST_F(Block, APickAfterTheBlockIsGoneDoesNothing)
{
    int const n = master("spotify", MasterState::done);
    std::vector<int> notes;
    auto block = std::make_unique<BlockView>(n, desk, track, *runner, nullptr);
    block->onNotes = [&](int m, bool) { notes.push_back(m); };
    auto const menu = block->menu();
    // The menu is a value and outlives the view, as an open popup can when its block is removed.
    // Its actions are still callable, and must see that the view is gone and leave the desk and
    // the hooks alone.
    block.reset();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().action)
            it.getItem().action();
    EXPECT_NE(desk.find(n), nullptr);
    EXPECT_FALSE(desk.find(n)->hidden);
    EXPECT_TRUE(notes.empty());
}

// Tooltips

TEST_F(Block, TooltipsOfTheChipTheRowsAndTheNotesMark)
{
    auto& m = at(master("spotify", MasterState::done));
    m.damage = DamageGrade::slightlyAnnoying;
    m.damageScore = DamageScore{-1.3, {}};
    desk.notes.add(m.number, "note", 1);
    BlockView block(m.number, desk, track, *runner, nullptr);
    block.setSize(1000, 70);
    // The offer is set before painting, since it decides whether a download button is laid out,
    // and the tip below is asked at that button's centre.
    block.offer.offered = [](int) { return true; };
    block.offer.words = [](int n) { return "Download #" + juce::String(n); };
    (void)paintOf(block);
    // The rows of the column depend on the tier, which follows from the block's height. If 70 px
    // gave another tier, the row area computed below would not match what is shown.
    ASSERT_EQ(block.tier(), BlockColumn::Tier::loudnessRow);

    EXPECT_EQ(block.tipAt(block.chipArea().getCentre()),
              utf8("Damage: 1.30 \xe2\x80\x94 slightly annoying\n") + test_words::utf8(
                  "How much the compression, saturation and limiting audibly harm the sound: distortion, pumping, "
                  "smeared attacks. PEAQ compares the master with the same chain without them at the same loudness "
                  "(loudness does not count) and grades the worst stretch on the BS.1116 scale, from "
                  "\xe2\x80\x9cimperceptible\xe2\x80\x9d to \xe2\x80\x9cvery annoying\xe2\x80\x9d."));
    auto const column = BlockView::columnOf(block.getLocalBounds().toFloat());
    auto const lufsRow = BlockColumn::rowArea(column, BlockColumn::Row::lufs, BlockColumn::Tier::loudnessRow);
    ASSERT_FALSE(lufsRow.isEmpty());
    EXPECT_EQ(block.tipAt({lufsRow.getX() + 4, lufsRow.getCentreY()}),
              utf8("TP \xe2\x88\x92" "1.0 \xc2\xb7 LRA 6.2\nThe whole track's integrated loudness, in LUFS."));
    EXPECT_EQ(block.tipAt(block.notesArea().getCentre()), "Show notes");
    EXPECT_EQ(block.tipAt(block.controls().download.getCentre()), "Download #" + juce::String(m.number));
    EXPECT_TRUE(block.tipAt(block.controls().menu.getCentre()).isEmpty());
    EXPECT_TRUE(block.tipAt(block.controls().wave.getCentre()).isEmpty());
    EXPECT_TRUE(block.tipAt({140, 10}).isEmpty()) << "the badge";

    m.damage = DamageGrade::none;
    EXPECT_TRUE(BlockView::damageTip(m).isEmpty());

    // Without facts (a master not done, the original without a track) the column says nothing.
    BlockView original(0, desk, track, *runner, nullptr);
    original.setSize(1000, 70);
    (void)paintOf(original);
    // This view has the same size as the one above, so the same point lies on the same row; only
    // the missing facts make the tip empty.
    EXPECT_TRUE(original.tipAt({lufsRow.getX() + 4, lufsRow.getCentreY()}).isEmpty());
}

TEST_F(Block, TheOriginalWithoutATrackShowsAnEmptyBody)
{
    BlockView block(0, desk, track, *runner, nullptr);
    block.setSize(1000, 126);
    auto const image = paintOf(block);
    auto const body = BlockView::bodyOf({0, 0, 1000, 126}).toNearestInt();
    // Leaves out the top 30 px, where the buttons and the badge are, and a margin along the edges.
    // What remains is 855 by 82 px, or 70110 pixels, and all of them must have the ground colour.
    auto const below = body.withTrimmedTop(30).reduced(8, 4);
    // The desk starts with number 0 active, so the original is drawn as the active block, on a
    // lane 5 % lighter than the others.
    auto const activeLane = theme::kLane.interpolatedWith(juce::Colours::white, 0.05f);
    EXPECT_EQ(pixelsOf(image, below, activeLane, 1), below.getWidth() * below.getHeight()) << "no wave, no lines";
    EXPECT_FALSE(block.controls().menu.isEmpty());
    EXPECT_TRUE(block.notesArea().isEmpty());

    loadTrack();
    auto const withTrack = paintOf(block);
    EXPECT_GT(differing(image, withTrack, below), 1000) << "the track's wave";
}

TEST_F(Block, TheWheelZoomsAboutThePointerAndAPlainWheelIsPassedOn)
{
    loadTrack();
    BlockView block(0, desk, track, *runner, nullptr);
    block.setSize(1000, 126);
    // A quarter of the way into the body, so with the full span in view the pointer is at 0.25 of
    // the track.
    auto const at = juce::Point<float>{127 + 871 / 4.0f, 60};
    auto event = [&](juce::ModifierKeys mods) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0, 0, 0, 0, 0, &block,
                                &block, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    };
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.5f;
    block.mouseWheelMove(event(juce::ModifierKeys::commandModifier), wheel);
    EXPECT_LT(desk.spanTo - desk.spanFrom, 1.0) << "zoomed in";
    // Whatever the zoom factor is, the point a quarter into the new span must still be 0.25.
    // Zooming about the middle would move it to the right.
    EXPECT_NEAR(desk.spanFrom + (desk.spanTo - desk.spanFrom) / 4, 0.25, 1e-6) << "about the pointer";
    auto const from = desk.spanFrom;
    block.mouseWheelMove(event({}), wheel);
    EXPECT_EQ(desk.spanFrom, from) << "a plain vertical wheel scrolls the stack";
}

TEST_F(Block, TheDownloadServiceOffersADoneMastersFile)
{
    int const done = master("spotify", MasterState::done);
    at(done).facts->bitDepth = 24;
    int const running = master("cd", MasterState::running);
    meter::ConfirmDialog dialog;
    juce::Component host;
    // The service keeps references to what it is given, so it is declared after those and before
    // the views that use it. The lambda names its return type because a deduced one would drop the
    // reference and try to copy the component.
    Downloads downloads{desk, track, *runner, nullptr, dialog, [&host]() -> juce::Component& { return host; }};

    BlockView block(done, desk, track, *runner, downloads, nullptr);
    block.setSize(1000, 126);
    (void)paintOf(block);
    // Offered, the wave button centres on 998 - 32 - 30 - 14 = 922. For the master still running
    // it centres on 952.
    auto const offered = BlockView::controlsOf(BlockView::bodyOf({0, 0, 1000, 126}), true);
    EXPECT_EQ(block.controls().download, offered.download);
    EXPECT_EQ(block.controls().wave, offered.wave);
    EXPECT_EQ(block.tipAt(offered.download.getCentre()), utf8("Download \xc2\xb7 WAV 24-bit"));
    auto const menu = block.menu();
    juce::PopupMenu::MenuItemIterator it(menu);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, utf8("Download \xc2\xb7 WAV 24-bit"));
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "Format");
    ASSERT_TRUE(it.next());
    EXPECT_TRUE(it.getItem().isSeparator);

    // Not made yet: no download button, and the wave button takes its slot.
    BlockView working(running, desk, track, *runner, downloads, nullptr);
    working.setSize(1000, 126);
    (void)paintOf(working);
    EXPECT_TRUE(working.controls().download.isEmpty());
    EXPECT_EQ(working.controls().wave, BlockView::controlsOf(BlockView::bodyOf({0, 0, 1000, 126}), false).wave);
    auto const workingMenu = working.menu();
    juce::PopupMenu::MenuItemIterator first(workingMenu);
    ASSERT_TRUE(first.next());
    EXPECT_EQ(first.getItem().text, "Hide") << "nothing to download, no separator";
}

TEST_F(BlockOnScreen, TheDownloadButtonDownloadsTheMaster)
{
    int const done = master("cd", MasterState::done);
    std::vector<int> asked;
    // Set up without show(), because the offer has to be in place before the paint that lays out
    // the download button.
    block = std::make_unique<BlockView>(done, desk, track, *runner, nullptr);
    block->offer.offered = [](int) { return true; };
    block->offer.download = [&asked](int n) { asked.push_back(n); };
    block->setSize(1000, 126);
    (void)paintOf(*block);
    screen = std::make_unique<gui::OnScreen>(*block);
    click(block->controls().download.getCentre());
    EXPECT_EQ(asked, std::vector<int>{done});
    // Like the wave button, the download button handles its click itself and must not also choose
    // the master.
    EXPECT_EQ(desk.active, 0);
}
