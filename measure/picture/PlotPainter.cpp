/*
 * Assembles a fresh Plot for each paint and runs it through an ordered stack of layers, then draws
 * the labels those layers gathered, then the layers that must stay above labels. paint() refreshes
 * the whole-wave cache first and then tries the channel columns of a stereo source. If these are
 * usable, paintApart() takes over, painting the per-half layers once for each half and the others
 * once across the full band. The Plot points into the wave caches, so a cache must be updated
 * before its layers run and stay untouched until they finish.
 */
#include "measure/picture/PlotPainter.h"

#include "measure/picture/CurveLayer.h"
#include "measure/picture/CursorLayer.h"
#include "measure/picture/GridLayer.h"
#include "measure/picture/PeakLayer.h"
#include "measure/picture/RulerLayer.h"
#include "measure/picture/Theme.h"
#include "measure/picture/WaveLayer.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{

// The order of the pushes is the paint order, so a later layer covers an earlier one.
PlotPainter::PlotPainter (Playhead playhead, Frame f) : frame (f)
{
    layers.push_back (std::make_unique<GridLayer> (false));
    layers.push_back (std::make_unique<GridLayer> (true));
    layers.push_back (std::make_unique<WaveLayer>());
    layers.push_back (std::make_unique<PeakLayer>());
    layers.push_back (std::make_unique<CurveLayer>());
    if (frame == Frame::framed)
        layers.push_back (std::make_unique<RulerLayer>());
    if (playhead == Playhead::shown)
        layers.push_back (std::make_unique<CursorLayer>());
}

PlotPainter::~PlotPainter() = default;

std::pair<juce::Rectangle<float>, juce::Rectangle<float>> PlotPainter::halvesOf (juce::Rectangle<float> r)
{
    const float mid = r.getY() + r.getHeight() / 2.0f;
    // The upper half of a rectangle at y 0 with height 100 runs from 0 to 49.5 and the lower from
    // 50.5 to 100. The heights stop at 0 when the rectangle is too low for the gap.
    return { { r.getX(), std::min (mid - 0.5f, r.getY()), r.getWidth(), std::max (mid - 0.5f - r.getY(), 0.0f) },
             { r.getX(), mid + 0.5f, r.getWidth(), std::max (r.getY() + r.getHeight() - mid - 0.5f, 0.0f) } };
}

juce::Rectangle<float> PlotPainter::laneOf (juce::Rectangle<float> r)
{
    return { r.getX(), r.getY(), r.getWidth(), std::max (r.getHeight() - 20.0f, 0.0f) };
}

juce::Rectangle<float> PlotPainter::bandOf (juce::Rectangle<float> r)
{
    // The 34 leaves 28 above the band for the legend and 6 below it inside the lane: an area 200
    // high has a lane of 180 and a band of 146, from 28 to 174.
    return { r.getX() + 1.0f, r.getY() + 28.0f, std::max (r.getWidth() - 2.0f, 0.0f),
             std::max (std::max (r.getHeight() - 20.0f, 0.0f) - 34.0f, 0.0f) };
}

void PlotPainter::forgetTrack()
{
    whole.valid = top.valid = bottom.valid = false;
}

bool PlotPainter::fillApart (const LoudnessReport* report, const SampleSource* source, WaveView::Channels channels)
{
    // The same conditions as in paint(), so that columns started here are ones a later paint can
    // use.
    if (report == nullptr || source == nullptr || channels == WaveView::oneWave || source->channels() != 2)
        return false;

    channelColumns.read (*source, report->waveColumnSeconds);
    busy = channelColumns.usable() && ! channelColumns.done();
    return channelColumns.usable();
}

void PlotPainter::paint (juce::Graphics& g, juce::Rectangle<float> area, const LoudnessReport* report,
                         const Service* service, double playhead, const WaveView& view, const SampleSource* source)
{
    Plot plot;
    plot.view = view;

    if (frame == Frame::framed)
    {
        const auto lane = laneOf (area);
        g.setColour (theme::kLane);
        g.fillRoundedRectangle (lane, 8.0f);
        g.setColour (theme::kEdge.withAlpha (0.7f));
        // The half-pixel inset puts the whole 1-pixel stroke inside the lane.
        g.drawRoundedRectangle (lane.getX() + 0.5f, lane.getY() + 0.5f, lane.getWidth() - 1.0f, lane.getHeight() - 1.0f, 8.0f, 1.0f);

        plot.band = bandOf (area);
        plot.ruler = { plot.band.getX(), area.getY() + area.getHeight() - 20.0f, plot.band.getWidth(), 20.0f };
        plot.legend = { area.getX() + 12.0f, area.getY() + 4.0f, std::max (area.getWidth() - 24.0f, 0.0f), 18.0f };
    }
    else
    {
        plot.band = area;
        // Changes the plot's own copy of the view; the caller's settings keep their value.
        plot.view.showMarks = false;
    }

    plot.report = report;
    plot.service = service;
    plot.playhead = playhead;
    plot.shortTermText = shortTermText;
    plot.momentaryText = momentaryText;
    plot.maxText = maxText;
    plot.showPlayed = showPlayed;
    plot.presence = presence;
    plot.fadeColour = fadeColour;
    plot.labelInset = 4.0f;
    plot.labelsBelow = false;

    // One bin for each device pixel, not each logical unit: a band 300 wide at a display scale of
    // 2 gets 600 bins, each 0.5 wide.
    const int binCount = (int) std::lround (plot.band.getWidth() * g.getInternalContext().getPhysicalPixelScaleFactor());
    pixels = binCount;
    whole.update (report, binCount, view.from, view.to, source);
    plot.bins = &whole.bins;
    plot.colours = &whole.colours;
    plot.binWidth = binCount < 1 ? 1.0f : plot.band.getWidth() / (float) binCount;

    // Cleared on each paint, so that a switch back to one wave does not leave the painter busy.
    busy = false;
    if (source != nullptr && report != nullptr && view.channels != WaveView::oneWave && source->channels() == 2)
    {
        channelColumns.read (*source, report->waveColumnSeconds);
        busy = channelColumns.usable() && ! channelColumns.done();
        // Usable is enough; the columns need not be done. The halves may thus be drawn while busy
        // is still true. Columns that are not usable fall through to the single wave below.
        apart = channelColumns.usable();
        if (apart)
        {
            paintApart (g, plot, report, binCount, source);
            return;
        }
    }

    apart = false;
    std::vector<PlotLabel> labels;
    // Labels are gathered here but drawn after the loop, since a later layer would otherwise cover
    // them. A layer above the labels is not asked for labels of its own.
    for (const auto& layer : layers)
        if (! layer->aboveLabels())
        {
            layer->paint (g, plot);
            layer->addLabels (plot, labels);
        }
    paintLabels (g, plot, std::move (labels));
    for (const auto& layer : layers)
        if (layer->aboveLabels())
            layer->paint (g, plot);
}

void PlotPainter::paintLabels (juce::Graphics& g, const Plot& plot, std::vector<PlotLabel> labels)
{
    // Cleared before the early return, so that labelsDrawn() does not answer with labels from an
    // earlier paint.
    drawn.clear();
    // A plot without height has nothing to label.
    if (plot.band.isEmpty())
        return;

    // Labels that do not yield go first; a yielding one that would meet any drawn label is left out.
    std::stable_partition (labels.begin(), labels.end(), [] (const PlotLabel& label) { return ! label.yields; });
    for (auto& label : labels)
    {
        // The check covers yielding labels already drawn too: of two yielding labels that meet,
        // the one added first stays.
        const bool meets = std::any_of (drawn.begin(), drawn.end(),
                                        [&] (const PlotLabel& other) { return other.area.intersects (label.area); });
        if (label.yields && meets)
            continue;
        label.paint (g);
        drawn.push_back (std::move (label));
    }
}

void PlotPainter::paintApart (juce::Graphics& g, Plot& plot, const LoudnessReport* report, int binCount,
                              const SampleSource* source)
{
    const auto [upper, lower] = halvesOf (plot.band);
    const bool midSide = plot.view.channels == WaveView::midSide;
    // A band needs a height of 41 for this: 41 / 2 − 0.5 = 20. Lower halves go without their
    // letter box and keep the normal label inset.
    const bool tall = upper.getHeight() >= 20.0f;

    struct Half
    {
        juce::Rectangle<float> area;
        // A reference to the painter's member, so that the bins outlast this paint and can be
        // reused by the next.
        WaveCache& cache;
        Wave wave;
        const char* label;
    };
    Half halves[] = { { upper, top, midSide ? Wave::mid : Wave::left, midSide ? "M" : "L" },
                      { lower, bottom, midSide ? Wave::side : Wave::right, midSide ? "S" : "R" } };

    std::vector<PlotLabel> labels;
    for (auto& half : halves)
    {
        half.cache.update (report, channelColumns.of (half.wave), half.wave, binCount, plot.view.from, plot.view.to, source);
        // The copy changes the band's height and position only; x and width stay, so times line up
        // in both halves and with the layers across the full band.
        auto copy = plot;
        copy.band = half.area;
        copy.bins = &half.cache.bins;
        copy.colours = &half.cache.colours;
        copy.labelsBelow = true;
        // The letter box spans 3 to 15 pixels from the left edge, so 18 keeps the decibel labels
        // clear of it.
        if (tall)
            copy.labelInset = 18.0f;
        for (const auto& layer : layers)
            if (layer->perHalf())
            {
                layer->paint (g, copy);
                layer->addLabels (copy, labels);
            }
    }

    g.setColour (theme::kEdge);
    // Fills the gap that halvesOf() leaves between the halves.
    g.fillRect (plot.band.getX(), upper.getBottom(), plot.band.getWidth(), lower.getY() - upper.getBottom());

    for (const auto& layer : layers)
        if (! layer->perHalf() && ! layer->aboveLabels())
        {
            layer->paint (g, plot);
            layer->addLabels (plot, labels);
        }
    paintLabels (g, plot, std::move (labels));
    for (const auto& layer : layers)
        if (! layer->perHalf() && layer->aboveLabels())
            layer->paint (g, plot);

    if (! tall)
        return;

    g.setFont (theme::font (10.0f, juce::Font::plain));
    for (const auto& half : halves)
    {
        const juce::Rectangle<float> box (plot.band.getX() + 3.0f, half.area.getY() + half.area.getHeight() / 2.0f - 6.5f, 12.0f, 13.0f);
        g.setColour (theme::kOverlay);
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (theme::kGridLabel);
        g.drawText (half.label, box, juce::Justification::centred, false);
    }
}

} // namespace orvello::meter
