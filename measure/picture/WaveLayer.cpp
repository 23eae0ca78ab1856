/*
 * Draws the wave of a plot as one filled bar per bin. Bins refined from samples are drawn once,
 * from their lowest to their highest value, and the passes after that skip them. The other bins
 * are drawn in one or two passes chosen by the view's method. Both kinds take their colour from
 * the same helper, which applies the played and fade tints before the alpha.
 */
#include "measure/picture/WaveLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace orvello::meter
{

bool WaveLayer::perHalf() const
{
    return true;
}

void WaveLayer::paint (juce::Graphics& g, const Plot& plot) const
{
    if (plot.bins == nullptr || plot.colours == nullptr || ! plot.view.showWave)
        return;

    const auto& bins = *plot.bins;
    const auto& colours = *plot.colours;
    const auto& band = plot.band;
    const auto& view = plot.view;
    const auto baseline = plot.baseline();
    const auto playheadX = plot.xOf (plot.playhead);
    const auto count = std::min (bins.size(), colours.size());

    // Only the bins that reach into the clip, with a pixel of slack, are filled.
    size_t firstBin = 0, lastBin = count;
    if (plot.binWidth > 0.0f)
    {
        const auto clip = g.getClipBounds().toFloat();
        const auto binAt = [&] (float x) { return std::floor ((x - band.getX()) / plot.binWidth); };
        // The clamp comes before the cast, as a negative float has no valid size_t value. With
        // bins 2 wide from x = 10 and a clip from 50 to 60, bins 18 up to but not including 27 are
        // drawn.
        firstBin = (size_t) std::clamp (binAt (clip.getX() - 1.0f) - 1.0f, 0.0f, (float) count);
        lastBin = (size_t) std::clamp (binAt (clip.getRight() + 1.0f) + 2.0f, (float) firstBin, (float) count);
    }

    enum class Value { peak, envelope, rms };
    // In a pair of passes the fainter one comes first, so the RMS bar lies on top of the peak or
    // envelope at twice its alpha.
    std::vector<std::pair<Value, float>> passes;
    switch (view.method)
    {
        case 1: passes = { { Value::envelope, 0.85f } }; break;
        case 2: passes = { { Value::peak, 0.425f }, { Value::rms, 0.85f } }; break;
        case 3: passes = { { Value::envelope, 0.425f }, { Value::rms, 0.85f } }; break;
        default: passes = { { Value::peak, 0.85f } }; break;
    }

    auto colourOf = [&] (size_t i, float alpha)
    {
        auto colour = view.colour == 1 ? juce::Colour ((juce::uint8) 143, (juce::uint8) 156, (juce::uint8) 255) : colours[i];
        const float x = band.getX() + (float) i * plot.binWidth;
        // A bin counts as played as soon as the playhead is past its left edge.
        if (plot.showPlayed && playheadX > x)
            colour = colour.interpolatedWith (juce::Colours::white, 0.38f);
        if (plot.presence < 1.0f)
            colour = plot.fadeColour.interpolatedWith (colour, plot.presence);
        // The alpha is set last, so it replaces whatever alpha the blends produced.
        return colour.withAlpha (alpha);
    };

    for (size_t i = firstBin; i < lastBin; ++i)
    {
        const auto& bin = bins[i];
        if (! bin.refined)
            continue;

        float upper, height;
        if (view.scale == 0)
        {
            const float half = band.getHeight() / 2.0f - 1.0f;
            auto yOf = [&] (float v) {
                // A NaN sample is drawn at the baseline, and values beyond full scale stop at the
                // edge of the range.
                const float magnitude = std::isnan (v) ? 0.0f : std::min (std::abs (v), 1.0f);
                // y grows downwards, so positive values are subtracted. With half = 50, extremes
                // of -0.5 and 0.2 lie 25 below and 10 above the baseline, a bar 35 high.
                return baseline - std::copysign (half * magnitude, v);
            };
            const float a = yOf (bin.lowest), b = yOf (bin.highest);
            upper = std::min (a, b);
            height = std::abs (a - b);
        }
        else
        {
            height = plot.offsetOf (std::abs (bin.highest));
            upper = baseline - height;
        }

        g.setColour (colourOf (i, 0.85f));
        // Half a pixel is added above and below, so a bin whose extremes are equal still shows as
        // a line one pixel high.
        g.fillRect (band.getX() + (float) i * plot.binWidth, upper - 0.5f, plot.binWidth, height + 1.0f);
    }

    for (const auto& [value, alpha] : passes)
    {
        for (size_t i = firstBin; i < lastBin; ++i)
        {
            const auto& bin = bins[i];
            if (bin.refined)
                continue;

            const float level = value == Value::peak ? bin.peak : value == Value::envelope ? bin.envelope : bin.rms;
            // The minimum keeps silence visible: 0.5 on each side of the baseline makes a
            // one-pixel line in the mirrored scale.
            const float size = std::max (plot.offsetOf (level), 0.5f);
            const float x = band.getX() + (float) i * plot.binWidth;

            g.setColour (colourOf (i, alpha));
            if (view.scale == 0)
                g.fillRect (x, baseline - size, plot.binWidth, 2.0f * size);
            else
                g.fillRect (x, band.getY() + band.getHeight() - 1.0f - size, plot.binWidth, size);
        }
    }
}

} // namespace orvello::meter
