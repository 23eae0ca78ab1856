/*
 * Tests the plot's painter and the parts it relies on: the geometry, the decibel grid, the
 * loudness curves, the labels and the cache of wave bins. Most checks paint into an SvgContext
 * through paintBare and search the text for fill colours, or paint into an image and compare
 * pixels. CurveLayer and WaveCache are also called directly, where exact points or the number of
 * newly computed bins matter. The painter keeps results of its last paint, namely labelsDrawn,
 * drawsApart and wavePixels, so these are read after painting.
 */
#include "measure/picture/CurveLayer.h"
#include "measure/picture/PlotPainter.h"
#include "measure/picture/Theme.h"
#include "measure/picture/WaveBins.h"
#include "measure/picture/WaveCache.h"
#include "measure/picture/tests/MemorySampleSource.h"
#include "measure/svg/SvgContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

// Matches don't overlap, and the part must not be empty, since the search moves on by its length.
size_t countOf (const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++count;
    return count;
}

/** The path data of every path element with these attributes, joined. */
std::string dataOf (const std::string& svg, const std::string& attributes)
{
    std::string data;
    // The tail starts with the quote that closes the path data, so the attributes must be
    // everything that follows it, in the order in which they are written. An element with one more
    // attribute doesn't match.
    const auto tail = "\" " + attributes + "/>";
    for (auto end = svg.find (tail); end != std::string::npos; end = svg.find (tail, end + 1))
    {
        // Searches back from the tail to the nearest opening of path data and skips its three
        // characters: d="M0 0" yields M0 0.
        const auto start = svg.rfind ("d=\"", end) + 3;
        data += svg.substr (start, end - start);
    }
    return data;
}

// Paints with the playhead at 0 and no sample source. Whether a frame or a playhead is drawn is
// still up to the painter passed in.
std::string paintBare (PlotPainter& painter, const LoudnessReport* report, const WaveView& view, int width = 400, int height = 200)
{
    SvgContext context (width, height, 1.0f);
    {
        // The Graphics is gone before the context's text is read.
        juce::Graphics g (context);
        painter.paint (g, { 0.0f, 0.0f, (float) width, (float) height }, report, nullptr, 0.0, view, nullptr);
    }
    return context.svg();
}

TEST (PlotPainter, Geometry)
{
    const juce::Rectangle<float> r (10, 20, 300, 100);
    // The band is inset by 1 px on the left and right, starts 28 px down and ends 26 px above the
    // bottom: 300 − 2 = 298 wide and 100 − 54 = 46 high.
    EXPECT_EQ (PlotPainter::bandOf (r), juce::Rectangle<float> (11, 48, 298, 46));
    // The lane is the area less 20 px at the bottom.
    EXPECT_EQ (PlotPainter::laneOf (r), juce::Rectangle<float> (10, 20, 300, 80));
    // Too small an area gives an empty band, not a negative one: 1 − 2 and 10 − 54 both become 0.
    EXPECT_EQ (PlotPainter::bandOf ({ 0, 0, 1, 10 }), juce::Rectangle<float> (1, 28, 0, 0));

    // The two halves leave a gap of 1 px between them, here the row at y = 20: 41 = 20 + 1 + 20.
    const auto [top, bottom] = PlotPainter::halvesOf ({ 0, 0, 100, 41 });
    EXPECT_EQ (top, juce::Rectangle<float> (0, 0, 100, 20));
    EXPECT_EQ (bottom, juce::Rectangle<float> (0, 21, 100, 20));
}

TEST (PlotPainter, DecibelGridLinesFollowTheScale)
{
    // Each grid line is one sub-path in the grid's colour.
    const std::string gridLines = "fill=\"#ffffff\" fill-opacity=\"0.18\"";
    PlotPainter painter (PlotPainter::Playhead::hidden, PlotPainter::Frame::bare);
    // Each pair is a scale and its number of lines. One painter draws all four, so a new scale has
    // to take effect without a new painter.
    for (const auto& [scale, lines] : { std::pair { 0, 4 }, std::pair { 1, 2 }, std::pair { 2, 1 }, std::pair { 5, 5 } })
    {
        WaveView view;
        view.scale = scale;
        const auto data = dataOf (paintBare (painter, nullptr, view), gridLines);
        // Each sub-path begins with one M command, so the Ms count the lines.
        EXPECT_EQ (countOf (data, "M"), (size_t) lines) << "scale " << scale;
    }
}

TEST (PlotPainter, CloseDecibelLinesLabelOnlyTheFirst)
{
    PlotPainter painter (PlotPainter::Playhead::hidden, PlotPainter::Frame::bare);
    WaveView view;
    view.scale = 5; // −6 … −48 dB lines at 34.2, 30.4, 22.8, 15.2 and 7.6 px above the bottom
    const auto labels = [&] (int height)
    {
        const auto svg = paintBare (painter, nullptr, view, 400, height);
        // The labels are told from the grid lines by their opacity, 0.5 instead of 0.18.
        return countOf (svg, "fill=\"#ffffff\" fill-opacity=\"0.5\"/>");
    };
    // Measured from the −6 dB line, the nearest three are 34.2 − 30.4 = 3.8, 11.4 and 19.0 px
    // away, while the last is 34.2 − 7.6 = 26.6 px away and keeps its label.
    EXPECT_EQ (labels (40), 2u); // −6 and −48 dB: the lines between lie within 22 px of −6
    EXPECT_GT (labels (600), 3u);
}

TEST (PlotPainter, NoReportDrawsLaneAndGridOnly)
{
    // This painter is set to show both playhead and frame, so their absence below comes from the
    // missing report and not from the settings.
    PlotPainter painter (PlotPainter::Playhead::shown, PlotPainter::Frame::framed);
    const auto svg = paintBare (painter, nullptr, WaveView());
    EXPECT_NE (svg.find ("fill=\"#0c081a\""), std::string::npos);      // the lane
    EXPECT_EQ (svg.find ("#7be29a\" stroke"), std::string::npos);      // no short-term curve
    EXPECT_EQ (svg.find ("fill=\"#9778ff\""), std::string::npos);      // no ruler ticks or cursor
}

TEST (PlotPainter, ShortTrackHasNoShortTermCurveAndMomentaryFromFourTenths)
{
    Plot plot;
    plot.band = { 0, 0, 100, 40 };
    LoudnessReport report;
    report.seconds = 2.0;
    // Twenty values over 2 s: value i stands at the end of its tenth of a second, (i + 1) × 0.1 s.
    report.momentary.assign (20, -20.0f);
    report.shortTerm.assign (20, -20.0f);
    plot.report = &report;

    // The last argument is the first index to draw. Index 29 stands for 3 s, past the end of this
    // track, so nothing is left; index 3 stands for 0.4 s, at x = 0.4 / 2 × 100 = 20.
    EXPECT_TRUE (CurveLayer::stretchesOf (plot, report.shortTerm, 29).empty());
    const auto momentary = CurveLayer::stretchesOf (plot, report.momentary, 3);
    ASSERT_EQ (momentary.size(), 1u);
    EXPECT_FLOAT_EQ (momentary[0].front().x, 20.0f); // 0.4 s of 2 s
    EXPECT_FLOAT_EQ (momentary[0].front().y, 20.0f); // −20 LUFS halfway down

    // A value of −75 breaks the curve in two, while −50 is still drawn. The second stretch starts
    // at index 11, so its point 1 is index 12.
    report.momentary[10] = -75.0f;
    report.momentary[12] = -50.0f;
    const auto broken = CurveLayer::stretchesOf (plot, report.momentary, 3);
    ASSERT_EQ (broken.size(), 2u);
    EXPECT_FLOAT_EQ (broken[1][1].y, 40.0f); // −50 LUFS on the bottom edge
}

TEST (PlotPainter, TellsWhetherItDrewTheChannelsApartAndForHowManyDevicePixels)
{
    LoudnessReport report;
    report.seconds = 1.0;
    report.channels = 2;
    report.waveColumnSeconds = 0.01;
    report.columns.resize (100);
    std::vector<float> left (48000), right (48000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.5f * std::sin ((float) i * 0.05f);
        right[i] = 0.25f * std::sin ((float) i * 0.03f);
    }
    testing::MemorySampleSource stereo (left, right, 48000.0);
    testing::MemorySampleSource mono (left, right, 48000.0, 1);

    PlotPainter painter (PlotPainter::Playhead::hidden, PlotPainter::Frame::bare);
    // Before the first paint, both answers are at their defaults.
    EXPECT_FALSE (painter.drawsApart());
    EXPECT_EQ (painter.wavePixels(), 0);

    struct Case
    {
        int channels;
        const SampleSource* source;
        float scale;
        bool apart;
        int pixels;
    };
    // Channels are drawn apart only if the view asks for it and a source with two channels is
    // there. The pixel count depends on the scale alone: 300 × 2 = 600. The mono case follows two
    // that were drawn apart, so the painter has to take its answer back.
    const Case cases[] = { { WaveView::oneWave, &stereo, 1.0f, false, 300 },
                           { WaveView::leftRight, &stereo, 2.0f, true, 600 },
                           { WaveView::midSide, &stereo, 1.0f, true, 300 },
                           { WaveView::leftRight, &mono, 1.0f, false, 300 },
                           { WaveView::leftRight, nullptr, 2.0f, false, 600 } };
    for (const auto& c : cases)
    {
        WaveView view;
        view.channels = c.channels;
        // Large enough for the 300 by 100 area at the largest scale, 2.
        juce::Image image (juce::Image::ARGB, 600, 200, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (c.scale));
        painter.paint (g, { 0.0f, 0.0f, 300.0f, 100.0f }, &report, nullptr, 0.0, view, c.source);
        EXPECT_EQ (painter.drawsApart(), c.apart) << c.channels << " " << c.scale;
        EXPECT_EQ (painter.wavePixels(), c.pixels) << c.channels << " " << c.scale;
    }
}

TEST (PlotPainter, ThePlayheadPassesOverTheLabelsAndTheLabelsOverEverythingElse)
{
    LoudnessReport report;
    report.seconds = 10.0;
    report.momentary.assign (100, -20.0f);
    report.shortTerm.assign (100, -20.0f);
    PlotPainter painter (PlotPainter::Playhead::shown, PlotPainter::Frame::framed);
    const juce::Rectangle<float> area (0.0f, 0.0f, 600.0f, 300.0f);
    const auto band = PlotPainter::bandOf (area);

    // The −20 LUFS label sits on the momentary curve at the band's right end.
    auto paintAt = [&] (double playhead) {
        juce::Image image (juce::Image::ARGB, 600, 300, true);
        juce::Graphics g (image);
        painter.paint (g, area, &report, nullptr, playhead, WaveView(), nullptr);
        return image;
    };
    // The labels are known only after a paint, so this one is made for its labels and its image is
    // dropped.
    paintAt (0.0);
    const auto& labels = painter.labelsDrawn();
    const auto label = std::find_if (labels.begin(), labels.end(),
                                     [] (const PlotLabel& l) { return l.text == juce::String::fromUTF8 ("−20 LUFS"); });
    ASSERT_NE (label, labels.end());
    // Kept by value, so the paints that follow can't change it.
    const auto mask = label->maskOf();

    // Away from the playhead the label's pixels are its own: the curve does not show through.
    // Its left margin holds no glyph, only the mask.
    const auto still = paintAt (0.0);
    for (int y = mask.getY(); y < mask.getBottom(); ++y)
        EXPECT_EQ (still.getPixelAt (mask.getX(), y), theme::kLane) << y;

    // With the playhead through the label, its bar shows there in the accent colour.
    const int x = mask.getCentreX();
    // Turns the pixel's centre back into a time. The band starts at 1 and is 598 wide, so x = 550
    // would give (550.5 − 1) / 598 × 10 ≈ 9.19 s.
    const double t = (x + 0.5 - band.getX()) / band.getWidth() * report.seconds;
    const auto moving = paintAt (t);
    // The top row of the mask is enough: if the label were painted over the playhead, the lane
    // colour would show here.
    EXPECT_EQ (moving.getPixelAt (x, mask.getY()), theme::kAccent) << "playhead at " << t << " s, x " << x;
}

TEST (WaveCache, ScrollByWholeBinsComputesOnlyTheNewOnes)
{
    LoudnessReport report;
    report.seconds = 10.0;
    report.waveColumnSeconds = 0.01;
    report.columns.resize (1000);
    // A rising ramp gives each bin its own peak, so bins moved by the wrong distance would be
    // noticed.
    for (size_t i = 0; i < report.columns.size(); ++i)
        report.columns[i].peak = (float) i / 1000.0f;

    WaveCache cache;
    cache.update (&report, 100, 0.0, 5.0, nullptr);
    EXPECT_TRUE (cache.valid);
    // 100 bins over 5 s are 0.05 s or five columns each, and the first update has to compute them
    // all.
    EXPECT_EQ (cache.fresh, 100);
    const auto before = cache.bins[3].peak;

    cache.update (&report, 100, 0.0, 5.0, nullptr);
    EXPECT_EQ (cache.fresh, 0);

    // Bin 3 moves to place 0 and 97 bins are kept. Neither 0.15 nor 0.05 is exact in binary, so
    // the shift must be recognised as whole in spite of rounding.
    cache.update (&report, 100, 0.15, 5.15, nullptr); // 3 bins of 0.05 s
    EXPECT_EQ (cache.fresh, 3);
    EXPECT_FLOAT_EQ (cache.bins[0].peak, before);
    EXPECT_EQ (cache.bins.size(), 100u);
    // The moved bins must equal those computed from scratch, or errors would build up while
    // scrolling.
    const auto rebuilt = binsOf (report.columns, 0.01, 0.15, 5.15, 100);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ (cache.bins[i].peak, rebuilt[i].peak) << i;

    // From 0.15 to 0.275 is 0.125 s. The old bin edges no longer fall on the new ones, so nothing
    // can be reused.
    cache.update (&report, 100, 0.275, 5.275, nullptr); // 2.5 bins
    EXPECT_EQ (cache.fresh, 100);

    cache.update (&report, 100, 0.125, 5.125, nullptr); // 3 bins back
    EXPECT_EQ (cache.fresh, 3);
    // The colours must stay as many as the bins after a shift.
    EXPECT_EQ (cache.colours.size(), 100u);

    // Losing the report empties the cache, so bins of an earlier track can't be drawn.
    cache.update (nullptr, 100, 0.0, 5.0, nullptr);
    EXPECT_FALSE (cache.valid);
    EXPECT_TRUE (cache.bins.empty());
}

} // namespace
} // namespace orvello::meter
