/*
 * Draws the loudness curves of a report, with the target line, the maximum and the legend.
 * stretchesOf() turns a series into runs of connected points, breaking at values that cannot be
 * drawn; paint() fills the runs above the target and strokes the curves. Value i of a series is
 * placed at (i + 1) * 0.1 s throughout. maximumOf() serves both the dot in paintMarks() and the
 * text in addLabels(), so the two stay together. The plot's view flags switch the curves and marks
 * separately.
 */
#include "measure/picture/CurveLayer.h"

#include "measure/NumberText.h"
#include "measure/picture/Theme.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace orvello::meter
{
namespace
{

// The first index drawn of each series. Index 29 lies at 30 * 0.1 = 3.0 s and index 3 at 0.4 s,
// the lengths of the short-term and momentary windows, so earlier values have no full window
// behind them.
constexpr int kShortTermFirst = 29;
constexpr int kMomentaryFirst = 3;
/** Pixels beyond a painted range whose points are still drawn: more than a stroke's mitred
    joint or round cap reaches. */
constexpr double kSlack = 16.0;

// Needs stretches with at least one point, since front() of an empty one is undefined.
// stretchesOf() keeps to this by opening a stretch just before it adds a point.
juce::Path strokeOf (const std::vector<std::vector<juce::Point<float>>>& stretches)
{
    juce::Path path;
    for (const auto& stretch : stretches)
    {
        path.startNewSubPath (stretch.front());
        for (size_t i = 1; i < stretch.size(); ++i)
            path.lineTo (stretch[i]);
    }
    return path;
}

float widthOf (const juce::String& text)
{
    return theme::textBounds (theme::font (11.0f, juce::Font::plain), text).getWidth();
}

} // namespace

std::vector<std::vector<juce::Point<float>>> CurveLayer::stretchesOf (const Plot& plot, const std::vector<float>& values,
                                                                       int first, const double* floor)
{
    // With infinite ends neither narrowing step of the other overload applies, and the whole
    // visible span is used.
    const auto whole = std::numeric_limits<float>::infinity();
    return stretchesOf (plot, values, first, floor, -whole, whole);
}

std::vector<std::vector<juce::Point<float>>> CurveLayer::stretchesOf (const Plot& plot, const std::vector<float>& values,
                                                                       int first, const double* floor, float left,
                                                                       float right)
{
    const auto [s0, s1] = plot.span();
    const auto count = (long) values.size();
    // Two extra points on either side let the line run across the edges of the span. For 10 s to
    // 20 s the indices are 98 to 201, which are drawn at 9.9 s to 20.2 s.
    long begin = std::max ((long) std::floor (s0 / 0.1) - 2, 0L);
    long end = std::min (count, std::max ((long) std::ceil (s1 / 0.1) + 2, 0L));
    // A band without width or an empty span would make the scale below zero or a division by zero,
    // so the range then stays as it is.
    if (plot.band.getWidth() > 0.0f && s1 > s0)
    {
        // The seconds at the range's ends with a stroke's reach of slack, then two points more.
        const double perPixel = (s1 - s0) / plot.band.getWidth();
        const double from = s0 + (left - kSlack - plot.band.getX()) * perPixel;
        const double to = s0 + (right + kSlack - plot.band.getX()) * perPixel;
        if (from > s0)
            begin = std::max (begin, std::min ((long) std::floor (std::min (from, s1) / 0.1) - 2, end));
        // Clamping the seconds to the span comes before the cast to long, so a painted range far
        // outside the plot cannot overflow it. The index limits keep the range from growing again.
        if (to < s1)
            end = std::min (end, std::max ((long) std::ceil (std::max (to, s0) / 0.1) + 2, begin));
    }

    std::vector<std::vector<juce::Point<float>>> stretches;
    bool open = false;
    for (long i = begin; i < end; ++i)
    {
        const double value = values[(size_t) i];
        // The negated comparison also catches NaN. Such a value ends the stretch, so the curve
        // shows a gap and no line bridges it.
        if (i < first || ! (value > -70.0))
        {
            open = false;
            continue;
        }
        if (! open)
            stretches.emplace_back();
        open = true;
        // Lifts values below the floor up to it: with a floor of -14, a value of -18 is drawn at
        // -14 and the area there has no height.
        const double drawn = floor != nullptr ? std::max (value, *floor) : value;
        stretches.back().emplace_back (plot.xOf ((double) (i + 1) * 0.1), plot.yOfLoudness (drawn));
    }
    return stretches;
}

void CurveLayer::paint (juce::Graphics& g, const Plot& plot) const
{
    if (plot.report == nullptr)
        return;

    const auto& report = *plot.report;
    g.setFont (theme::font (11.0f, juce::Font::plain));

    {
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (plot.band.toNearestInt());
        // The clip also takes in the region being repainted, so when a narrow strip is refreshed
        // only the points near it are worked out.
        const auto clip = g.getClipBounds().toFloat();
        auto stretches = [&] (const std::vector<float>& values, int first, const double* floor = nullptr)
        {
            return stretchesOf (plot, values, first, floor, clip.getX(), clip.getRight());
        };

        if (plot.service != nullptr)
        {
            const double target = plot.service->row.lufs;
            const float level = plot.yOfLoudness (target);
            juce::Path area;
            for (const auto& stretch : stretches (report.shortTerm, kShortTermFirst, &target))
            {
                // Starts and ends on the target's level, so the closed shape lies between the
                // curve and the target. The area is filled before the curves are stroked, which
                // keeps them on top.
                area.startNewSubPath (stretch.front().x, level);
                for (const auto& point : stretch)
                    area.lineTo (point);
                area.lineTo (stretch.back().x, level);
                area.closeSubPath();
            }
            g.setColour (theme::kAboveTarget);
            g.fillPath (area);
        }

        if (plot.view.showMomentary)
        {
            g.setColour (theme::kMomentary);
            g.strokePath (strokeOf (stretches (report.momentary, kMomentaryFirst)), juce::PathStrokeType (1.0f));
        }

        if (plot.view.showShortTerm)
        {
            g.setColour (theme::kShortTerm);
            g.strokePath (strokeOf (stretches (report.shortTerm, kShortTermFirst)),
                          juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    // Comes after the saved state is restored, so the dot and the legend are not cut off at the
    // band's edge.
    if (plot.view.showMarks)
        paintMarks (g, plot);
}

void CurveLayer::addLabels (const Plot& plot, std::vector<PlotLabel>& labels) const
{
    if (plot.report == nullptr || ! plot.view.showMarks)
        return;

    const auto& report = *plot.report;
    const auto& band = plot.band;
    std::optional<juce::Rectangle<float>> targetBox;

    if (plot.service != nullptr)
    {
        const double target = plot.service->row.lufs;
        const float line = plot.yOfLoudness (target);
        const auto text = juce::String::fromUTF8 (plot.service->name.c_str()) + "  "
                        + theme::withMinusSigns (fixed (target, 0).c_str()) + " LUFS";
        const float w = widthOf (text);
        // The right edge ends 58 pixels before the band's, and the bottom lies 2 pixels above the
        // target line (-17 + 15).
        targetBox = juce::Rectangle<float> (band.getX() + band.getWidth() - (w + 12.0f) - 58.0f, line - 17.0f, w + 12.0f, 15.0f);
        labels.push_back ({ *targetBox, *targetBox, text, theme::kText.withAlpha (0.8f), juce::Justification::centred, true, false });
    }

    if (const auto dot = maximumOf (plot))
    {
        const auto text = plot.maxText.replace ("{0}", theme::withMinusSigns (fixed (*report.shortTermMax, 1).c_str()));
        const float w = widthOf (text) + 12.0f;
        // Centres the label on the dot but keeps it 2 pixels inside the band. If the text is wider
        // than the band, the left limit wins.
        const float x = std::max (band.getX() + 2.0f, std::min (dot->x - w / 2.0f, band.getRight() - 2.0f - w));
        juce::Rectangle<float> box (x, dot->y - 22.0f, w, 15.0f);
        // A maximum just above the target near its label: set above the target's label, not over it.
        if (targetBox.has_value() && box.intersects (*targetBox))
            box.setY (std::min (box.getY(), targetBox->getY() - 17.0f));
        labels.push_back ({ box, box, text, theme::kShortTerm, juce::Justification::centred, true, false });
    }
}

// The caller must have checked plot.report, which is dereferenced here at once; paint() and
// addLabels() both do so. The place is searched for in the series, as the report's maximum carries
// no time. Of equal maxima the first one wins, and a series with nothing above -70 gives no point.
std::optional<juce::Point<float>> CurveLayer::maximumOf (const Plot& plot)
{
    const auto& report = *plot.report;
    if (! report.shortTermMax.has_value())
        return std::nullopt;

    long best = -1;
    for (long i = kShortTermFirst; i < (long) report.shortTerm.size(); ++i)
        if (report.shortTerm[(size_t) i] > -70.0f && (best < 0 || report.shortTerm[(size_t) i] > report.shortTerm[(size_t) best]))
            best = i;
    if (best < 0)
        return std::nullopt;
    // Uses the same time for an index as stretchesOf(), so that the dot sits on the curve.
    return juce::Point<float> (plot.xOf ((double) (best + 1) * 0.1), plot.yOfLoudness (report.shortTerm[(size_t) best]));
}

void CurveLayer::paintMarks (juce::Graphics& g, const Plot& plot) const
{
    const auto& band = plot.band;

    if (plot.service != nullptr)
    {
        const float line = plot.yOfLoudness (plot.service->row.lufs);
        const float dashes[] = { 4.0f, 4.0f };
        g.setColour (theme::kTargetLine);
        g.drawDashedLine ({ band.getX(), line, band.getRight(), line }, dashes, 2, 1.0f);
    }

    if (const auto dot = maximumOf (plot))
    {
        g.setColour (theme::kShortTerm);
        g.fillEllipse (dot->x - 3.5f, dot->y - 3.5f, 7.0f, 7.0f);
    }

    // A copy on purpose of use: each entry cuts its slot off the left, and what remains is the
    // room for the next.
    auto legend = plot.legend;
    const float middle = legend.getCentreY();
    // The bar takes 16 pixels and a gap 5, so the text starts at 21. A slot of text width plus 30
    // leaves 9 pixels spare; a slot narrower than 21 gives the text no width instead of a negative
    // one.
    auto entry = [&] (const juce::String& text, juce::Colour bar, float barHeight, float slot)
    {
        g.setColour (bar);
        g.fillRect (legend.getX(), middle - barHeight / 2.0f, 16.0f, barHeight);
        g.setColour (theme::kMuted);
        g.drawText (text, juce::Rectangle<float> (legend.getX() + 21.0f, legend.getY(), std::max (slot - 21.0f, 0.0f), legend.getHeight()),
                    juce::Justification::centredLeft, false);
        legend.removeFromLeft (slot);
    };

    // Limiting the slot to the width that is left keeps the entries inside a narrow legend.
    entry (plot.shortTermText, theme::kShortTerm, 2.0f, std::min (legend.getWidth(), widthOf (plot.shortTermText) + 30.0f));
    legend.removeFromLeft (std::min (legend.getWidth(), 10.0f));
    entry (plot.momentaryText, theme::kMomentary.withAlpha (0.8f), 1.5f,
           std::min (legend.getWidth(), widthOf (plot.momentaryText) + 30.0f));
}

} // namespace orvello::meter
