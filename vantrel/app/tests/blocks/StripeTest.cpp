/*
 * Checks the gain-reduction stripe: which device names count as traces, how the dB range follows
 * the deepest shown reduction, and where grid, labels and fills land. The range is read from a
 * desk's masters and their places, while painting gets its traces and range handed in, so each
 * side is tested without the other. Painting tests use transparent images and heights that give
 * easy pixel positions per dB.
 */
#include "vantrel/app/blocks/Stripe.h"

#include "measure/picture/Theme.h"

#include "vantrel/app/tests/fixtures/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orvello::vantrel;

namespace
{
/** A done master whose block holds the gain-reduction pane, with one trace. */
Master& masterWith(Desk& desk, std::string const& device, std::vector<float> values, double hop = 0.01)
{
    auto& m = desk.add("cd", "CD", 0);
    m.state = code(MasterState::done);
    m.measured = orvello::Measured{};
    m.facts = MasterResult{};
    m.facts->gainTraces.push_back(GainTrace{device, hop, std::move(values)});
    return m;
}

juce::Image painted(Desk const& desk, std::vector<GainTrace> const& traces, int w, int h, double range)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    // The stripe always stands for 10 s here. A trace of 1000 values at a hop of 0.01 s therefore
    // fills the whole width.
    stripe::paint(g, {0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)}, traces, desk, 10.0, range);
    return image;
}

// Reads one pixel near the right edge, well away from the labels on the left. Alpha and red may
// differ by 2, because the image stores premultiplied colour and reading it back rounds.
bool rowIsGrid(juce::Image const& image, int y)
{
    auto const want = orvello::meter::theme::kEdge.withAlpha(0.55f);
    auto const p = image.getPixelAt(image.getWidth() - 2, y);
    return std::abs(p.getAlpha() - want.getAlpha()) <= 2 && std::abs(p.getRed() - want.getRed()) <= 2;
}

// A grid line, at 0.55 alpha, is far above the limit of 40 and would count as ink too, so an area
// meant to be empty has to lie between the lines.
int labelInk(juce::Image const& image, juce::Rectangle<int> r)
{
    int count = 0;
    for (int y = std::max(0, r.getY()); y < std::min(image.getHeight(), r.getBottom()); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 40)
                ++count;
    return count;
}
} // namespace

TEST(Stripe, NamesColoursAndWords)
{
    EXPECT_EQ(stripe::traceOf("limiter"), Trace::limiter);
    EXPECT_EQ(stripe::traceOf("cutPeaks"), Trace::cutPeaks);
    // Device names are matched with their case, so a capital letter makes an unknown device. A
    // trace value outside the enum falls back to the muted colour.
    EXPECT_FALSE(stripe::traceOf("Limiter"));
    EXPECT_EQ(stripe::colourOf(Trace::glue).getARGB(), desk::kGlue);
    EXPECT_EQ(stripe::colourOf(static_cast<Trace>(9)), orvello::meter::theme::kMuted);
    EXPECT_EQ(stripe::scaleWords(12.4, false), juce::String::fromUTF8("\xe2\x88\x92" "12"));
    EXPECT_EQ(stripe::scaleWords(18, true), juce::String::fromUTF8("\xe2\x88\x92" "18 dB"));
}

TEST(Stripe, RangeRoundsTheDeepestShownReductionUpToAStepOfThree)
{
    struct Case
    {
        float deepest;
        double range;
    };
    // 7.2 rounds up to 9, and a hair over 9 from float error stays at 9, while 9.01 goes on to 12.
    // With 0.0 the neighbouring -2 is the deepest and gives 3. The automatic range stops at 18,
    // however deep the trace goes.
    for (auto const c : {Case{-7.2f, 9}, Case{-9.0000005f, 9}, Case{-9.01f, 12}, Case{0.0f, 3}, Case{-30.0f, 18}})
    {
        Desk desk;
        masterWith(desk, "limiter", {-1.0f, c.deepest, -2.0f});
        desk.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
        EXPECT_DOUBLE_EQ(stripe::rangeDb(desk), c.range) << c.deepest;
    }
    Desk desk;
    masterWith(desk, "limiter", {-30.0f});
    masterWith(desk, "Limiter", {-40.0f});
    desk.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
    // With the limiter switched off nothing is left to measure, and the range falls back to its
    // least value, 3. A scale set by hand then wins over the automatic one and may exceed 18.
    desk.toggle(Trace::limiter);
    EXPECT_DOUBLE_EQ(stripe::rangeDb(desk), 3) << "a hidden trace and an unknown device count for nothing";
    desk.setGrScale(24);
    EXPECT_DOUBLE_EQ(stripe::rangeDb(desk), 24);
}

TEST(Stripe, RangeRereadsASwappedInResult)
{
    Desk desk;
    masterWith(desk, "glue", {-2.0f});
    desk.setPlace(Desk::Pane::gainReduction, Desk::Place::lane);
    desk.setOnOriginal(Desk::OnOriginal::lastMaster);
    EXPECT_DOUBLE_EQ(stripe::rangeDb(desk), 3);
    // Replaces the values inside the same master with a longer trace, as a new result would. A
    // range kept from the call before would still say 3; -10 has to give 12.
    desk.find(1)->facts->gainTraces[0].reductionDb = std::vector<float>(5000, -10.0f);
    EXPECT_DOUBLE_EQ(stripe::rangeDb(desk), 12);
    desk.find(1)->hidden = true;
    desk.setOnOriginal(Desk::OnOriginal::empty);
    EXPECT_DOUBLE_EQ(stripe::rangeDb(desk), 3) << "a hidden master the lane does not show";
}

TEST(Stripe, GridLinesAndLabels)
{
    Desk desk;
    auto const nine = painted(desk, {}, 300, 90, 9);
    test_images::saveArtefact(nine, "desk-stripe-grid9.png");
    // At 9 dB over 90 px a line every 3 dB falls on rows 30 and 60; row 45 would be 4.5 dB and has
    // none.
    for (int y : {30, 60})
        EXPECT_TRUE(rowIsGrid(nine, y)) << y;
    EXPECT_FALSE(rowIsGrid(nine, 45));
    EXPECT_GT(labelInk(nine, {4, 17, 70, 12}), 0) << "lines 30 px apart are labelled";

    auto const eighteen = painted(desk, {}, 300, 40, 18);
    test_images::saveArtefact(eighteen, "desk-stripe-labels18.png");
    // Lines at 6, 12 and 18 dB are 13 px apart: only the deepest is labelled, with its unit.
    EXPECT_EQ(labelInk(eighteen, {4, 0, 70, 12}), 0);
    EXPECT_EQ(labelInk(eighteen, {4, 15, 70, 10}), 0);
    EXPECT_GT(labelInk(eighteen, {4, 27, 70, 12}), 0);
    EXPECT_GT(labelInk(eighteen, {27, 27, 40, 12}), 0) << "the deepest label reads with \" dB\"";
}

TEST(Stripe, ALimiterTraceFillsToItsRow)
{
    Desk desk;
    // Only the first trace should show a fill. The second is too shallow to reach the row checked,
    // the third has an unknown name and the fourth a hop of zero. Either of the last two would
    // fill down to row 120 if it were drawn, which the empty pixel at row 90 rules out.
    std::vector<GainTrace> const traces{GainTrace{"limiter", 0.01, std::vector<float>(1000, -6.0f)},
                                        GainTrace{"limiter", 0.01, std::vector<float>(1000, -0.01f)},
                                        GainTrace{"Limiter", 0.01, std::vector<float>(1000, -12.0f)},
                                        GainTrace{"glue", 0.0, std::vector<float>(1000, -12.0f)}};
    auto const image = painted(desk, traces, 200, 120, 12);
    test_images::saveArtefact(image, "desk-stripe-limiter.png");
    // -6 dB of a 12 dB scale reaches half the height.
    auto const want = juce::Colour{desk::kLimiter}.withAlpha(0.14f);
    auto const p = image.getPixelAt(100, 25);
    // At 0.14 alpha, about 36 of 255, one stored step of a premultiplied channel is worth about 7
    // when read back, so the colours get a wider tolerance than the alpha.
    EXPECT_NEAR(p.getAlpha(), want.getAlpha(), 2);
    EXPECT_NEAR(p.getGreen(), want.getGreen(), 6);
    EXPECT_NEAR(p.getRed(), want.getRed(), 6);
    EXPECT_EQ(image.getPixelAt(100, 90).getAlpha(), 0) << "below its row nothing is filled";
    auto const edge = image.getPixelAt(100, 60);
    EXPECT_GT(edge.getAlpha(), 100) << "the outline at its row";
}
