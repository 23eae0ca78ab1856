/*
 * Checks the figures that compare a source report with its master, and the painter that draws
 * their difference over time. Small reports are built from lists of peaks, so each expected lift,
 * spread or ratio can be worked out by hand. The same stepped pair feeds the memo test and the bar
 * test, where its level, +20 dB and -20 dB stretches map to known pixels. The memo and the painter
 * both keep results between calls, and the tests pin down when each computes anew.
 */
#include "vantrel/app/blocks/LaneFacts.h"

#include "measure/picture/Theme.h"
#include "vantrel/app/blocks/DeltaPainter.h"

#include "vantrel/app/tests/fixtures/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace orvello::vantrel;

namespace
{
/** A report whose wave columns of 10 ms have the given peaks. */
orvello::LoudnessReport reportOf(std::vector<float> const& peaks)
{
    orvello::LoudnessReport r;
    r.sampleRate = 44100.0;
    r.channels = 2;
    r.waveColumnSeconds = 0.01;
    // The length follows from the column count: 1000 peaks make 10 s, which is the span the bar
    // tests paint.
    r.seconds = 0.01 * static_cast<double>(peaks.size());
    for (float p : peaks)
    {
        orvello::WaveColumn c;
        c.peak = p;
        r.columns.push_back(c);
    }
    return r;
}

/** A source at 0.1 and a master level with it for 80 % of the track, 20 dB above it for the
    next 10 % and 20 dB below for the last 10 %. */
std::pair<orvello::LoudnessReport, orvello::LoudnessReport> steps(int columns)
{
    // With 1000 columns, 0..799 are level, 800..899 hold 1.0 against 0.1 (+20 dB) and 900..999
    // hold 0.01 against 0.1 (-20 dB).
    std::vector<float> source(static_cast<size_t>(columns), 0.1f);
    std::vector<float> master(static_cast<size_t>(columns), 0.1f);
    for (int i = columns * 8 / 10; i < columns; ++i)
        master[static_cast<size_t>(i)] = i < columns * 9 / 10 ? 1.0f : 0.01f;
    return {reportOf(source), reportOf(master)};
}

// Alpha above 100 of 255 counts as ink, so fainter drawing reads as empty.
bool inked(juce::Image const& image, int x, int y) { return image.getPixelAt(x, y).getAlpha() > 100; }

/** Equal but for the rounding of premultiplied pixels. */
bool same(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getAlpha() - b.getAlpha()) <= 2 && std::abs(a.getRed() - b.getRed()) <= 2 &&
           std::abs(a.getGreen() - b.getGreen()) <= 2 && std::abs(a.getBlue() - b.getBlue()) <= 2;
}
} // namespace

TEST(LaneFacts, QuantilesTakeTheCeilingRank)
{
    // Unsorted on purpose: the result must depend on rank and not on position.
    std::vector<double> ten{9, 3, 7, 1, 10, 5, 2, 8, 4, 6};
    EXPECT_EQ(lanefacts::quantile(ten, 0.95), 10.0) << "index 9";
    EXPECT_EQ(lanefacts::quantile(ten, 0.05), 1.0) << "index 0";
    // 0.5 * 10 is rank 5, index 4, so the value is 5 and not the 5.5 of an averaged median. A
    // quantile of 0 still gives the smallest value.
    EXPECT_EQ(lanefacts::quantile(ten, 0.5), 5.0);
    EXPECT_EQ(lanefacts::quantile(ten, 0.0), 1.0);
    std::vector<double> none;
    // An empty list gives no value rather than 0.
    EXPECT_FALSE(lanefacts::quantile(none, 0.5));
}

TEST(LaneFacts, TakenByKnownDevicesOnly)
{
    // Takes are kept without their sign: -1.5 becomes 1.5 and 0.75 stays. Names are matched by
    // case, and "eq" reaches none of the slots checked below.
    auto const taken = lanefacts::takenOf({{"Limiter", -9.0},
                                          {"limiter", -2.0},
                                          {"glue", std::nan("")},
                                          {"limiter", -1.5},
                                          {"saturation", 0.75},
                                          {"eq", -3.0}});
    EXPECT_FALSE(taken[0]) << "a take that is not a number is ignored";
    EXPECT_EQ(taken[1], 0.75);
    EXPECT_EQ(taken[2], 1.5) << "the later limiter take replaces the first; \"Limiter\" is no device";
    EXPECT_FALSE(taken[3]);
}

TEST(LaneFacts, LiftAndSpread)
{
    std::vector<float> source(500);
    // The peaks run from 0.05 to about 0.39, all above the 0.02 limit for quiet columns.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0.05f + 0.4f * static_cast<float>(i % 7) / 7.0f;
    std::vector<float> twice(source);
    for (auto& p : twice)
        p *= 2.0f;
    auto const d = lanefacts::deltaOf(reportOf(source), reportOf(twice));
    ASSERT_TRUE(d.lift && d.spread);
    // Doubling every peak lifts each column by the same 6.02 dB, so nothing is left for the
    // spread.
    EXPECT_NEAR(*d.lift, 20.0 * std::log10(2.0), 1e-9);
    EXPECT_NEAR(*d.spread, 0.0, 1e-9);

    // Ten collected ratios 1..10 (columns at or below 0.02 are left out): the ratio at index 8.
    std::vector<float> s{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.01f, 0.1f};
    // The first ten pairs give the ratios 5, 2, 10, 3, 9, 4, 6, 8, 7 and 1; sorted, index 8 holds
    // 9. The last two pairs, with ratios 90 and 0.15, each have one side below the limit and must
    // not shift that order.
    std::vector<float> m{0.5f, 0.2f, 1.0f, 0.3f, 0.9f, 0.4f, 0.6f, 0.8f, 0.7f, 0.1f, 0.9f, 0.015f};
    EXPECT_NEAR(*lanefacts::levelRatio(reportOf(s), reportOf(m)), 9.0, 1e-5);

    EXPECT_FALSE(lanefacts::levelRatio(reportOf({}), reportOf({})));
    // A peak of exactly 0.02 already counts as quiet, and one quiet side is enough to drop the
    // pair.
    EXPECT_FALSE(lanefacts::levelRatio(reportOf({0.02f, 0.5f}), reportOf({0.5f, 0.02f}))) << "only quiet pairs";
    auto const silent = lanefacts::deltaOf(reportOf({}), reportOf({}));
    EXPECT_FALSE(silent.lift || silent.spread);
}

TEST(LaneFacts, TheMemoFollowsAGrowingReportAndThePainterKeepsItsRatio)
{
    auto [source, master] = steps(1000);
    lanefacts::DeltaMemo memo;
    auto const first = memo.of(source, master);
    EXPECT_NEAR(*first.lift, 0.0, 1e-9);
    // The spread reaches from -20 to +20 dB. Each step fills a tenth of the columns, enough to
    // hold the 5 % and 95 % ranks.
    EXPECT_NEAR(*first.spread, 40.0, 1e-6);

    DeltaPainter painter;
    // The master's 0.01 columns are quiet and left out, so 800 of the 900 collected ratios are 1.
    EXPECT_NEAR(painter.levelRatio(source, master), 1.0, 1e-9);

    // The master's report grows in place: louder columns arrive.
    for (int i = 0; i < 1000; ++i)
        master.columns.push_back(master.columns[0]);
    for (auto& c : master.columns)
        c.peak *= 4.0f;
    // Keeps the length in step with the 2000 columns of 0.01 s.
    master.seconds = 20.0;
    auto const grown = memo.of(source, master);
    EXPECT_NEAR(*grown.lift, 20.0 * std::log10(4.0), 1e-5) << "computed again at the new column count";
    EXPECT_NEAR(painter.levelRatio(source, master), 1.0, 1e-9) << "the painter keeps its ratio for the same pair";

    // The copy has the same contents as master but is another object. The new ratio of 4 therefore
    // shows that the painter goes by which report it is given, not by what the report holds.
    auto const other = master;
    EXPECT_NEAR(painter.levelRatio(source, other), 4.0, 1e-5) << "another report is asked afresh";
}

TEST(DeltaPainter, BarsReachTheEdgesWithoutGapsAndLabelsKeepTheirDistance)
{
    auto const [source, master] = steps(1000);
    int const h = 100;
    juce::Image whole(juce::Image::ARGB, 600, h, true);
    {
        juce::Graphics g(whole);
        DeltaPainter painter;
        // 1000 columns on 600 px leave less than a pixel for each, so the bars must share pixels
        // and stand side by side.
        painter.paint(g, {0.0f, 0.0f, 600.0f, static_cast<float>(h)}, {source, master}, 0.0, 10.0);
    }
    test_images::saveArtefact(whole, "delta-plot.png");

    // +20 dB (columns 800..899, bars 480..539) reaches 1 px below the top, −20 dB 1 px above the bottom.
    for (int x = 485; x < 535; ++x)
    {
        EXPECT_FALSE(inked(whole, x, 0)) << x;
        EXPECT_TRUE(inked(whole, x, 1)) << x;
        EXPECT_TRUE(same(whole.getPixelAt(x, 20), juce::Colour(kDeltaUp))) << "no gaps between 1 px bars";
    }
    for (int x = 545; x < 595; ++x)
    {
        EXPECT_TRUE(inked(whole, x, h - 2)) << x;
        EXPECT_FALSE(inked(whole, x, h - 1)) << x;
        EXPECT_TRUE(same(whole.getPixelAt(x, 80), juce::Colour(kDeltaDown)));
    }
    // x 300 is column 500, in the level stretch.
    EXPECT_FALSE(inked(whole, 300, 20)) << "level bars stay on the centre line";

    juce::Image wide(juce::Image::ARGB, 2000, h, true);
    {
        juce::Graphics g(wide);
        DeltaPainter painter;
        painter.paint(g, {0.0f, 0.0f, 2000.0f, static_cast<float>(h)}, {source, master}, 0.0, 10.0);
    }
    int bars = 0;
    // At 2 px for each column, columns 800..899 cover x 1600..1799. Each bar inks the first pixel
    // of its pair: column 805 inks x 1610 and leaves 1611 free.
    for (int x = 1600; x < 1800; ++x)
        bars += inked(wide, x, 20) ? 1 : 0;
    EXPECT_EQ(bars, 100) << "1000 bars with a step of 2";
    EXPECT_TRUE(inked(wide, 1610, 20));
    EXPECT_FALSE(inked(wide, 1611, 20));

    // Labels, without bars: ±3 lies 11 px from the centre (no label), ±6 and ±12 are labelled.
    orvello::LoudnessReport const empty;
    juce::Image grid(juce::Image::ARGB, 300, h, true);
    {
        juce::Graphics g(grid);
        DeltaPainter painter;
        painter.paint(g, {0.0f, 0.0f, 300.0f, static_cast<float>(h)}, {empty, empty}, 0.0, 10.0);
    }
    float const mid = h / 2.0f;
    // 1 px is kept free at the edge, so the scale's 13 dB reach 49 px from the centre at 50. The
    // 20 dB steps above are therefore cut off at rows 1 and 98.
    float const half = h / 2.0f - 1.0f;
    for (int d : {3, 6, 12})
        for (int s : {1, -1})
        {
            // +6 dB lies at 50 - 6 / 13 * 49, about 27.4, and +12 at about 4.8.
            float const yv = mid - static_cast<float>(s * d) / 13.0f * half;
            // Inside the label's box, on the side away from the centre.
            EXPECT_EQ(grid.getPixelAt(20, static_cast<int>(yv + 5.0f * static_cast<float>(s))).getAlpha() > 100, d != 3) << s * d;
            EXPECT_GT(grid.getPixelAt(200, static_cast<int>(std::floor(yv))).getAlpha(), 0) << "every grid line is drawn";
        }
}

TEST(DeltaPainter, EmptyAreasAndNonFinitePeaksDrawNothingAndCountNothing)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    // Index 2 is the only column finite on both sides: 0.2 over 0.1 gives 6.02 dB, and a single
    // value has no spread.
    auto const source = reportOf({nan, 0.1f, 0.1f, inf, 0.1f});
    auto const master = reportOf({0.2f, nan, 0.2f, 0.2f, inf});
    auto const d = lanefacts::deltaOf(source, master);
    ASSERT_TRUE(d.lift && d.spread);
    EXPECT_NEAR(*d.lift, 20.0 * std::log10(2.0), 1e-6) << "only the column where both peaks are numbers";
    EXPECT_NEAR(*d.spread, 0.0, 1e-9);

    juce::Image image(juce::Image::ARGB, 50, 50, true);
    juce::Graphics g(image);
    DeltaPainter painter;
    // No width, no height and a NaN width must each stop the painter before it draws even the
    // grid.
    for (auto area : {juce::Rectangle<float>(0.0f, 0.0f, 0.0f, 40.0f), juce::Rectangle<float>(0.0f, 0.0f, 40.0f, 0.0f),
                      juce::Rectangle<float>(0.0f, 0.0f, nan, 40.0f)})
        painter.paint(g, area, {source, master}, 0.0, 0.05);
    // The area is good in these two calls, so it is the time arguments that must stop the drawing:
    // two equal times, then a NaN.
    painter.paint(g, {0.0f, 0.0f, 40.0f, 40.0f}, {source, master}, 0.05, 0.05);
    painter.paint(g, {0.0f, 0.0f, 40.0f, 40.0f}, {source, master}, std::nan(""), 0.05);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
}
