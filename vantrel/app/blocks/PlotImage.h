#pragma once

#include "measure/LoudnessReport.h"
#include "measure/picture/Plot.h"
#include "measure/picture/SampleSource.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>

namespace orvello::vantrel
{

/**
    A block's plot (its wave and loudness curves) kept as a picture, so that the repaints that
    progress, the playhead or a control ask for copy it instead of stroking every curve again.
    It is painted anew only when something it shows changed: its place or size in device pixels,
    the report, its curves, the samples, the wave view (span, scale, channels, shown traces), how
    present it is and the curve words. Message thread only.
*/
class PlotImage
{
public:
    /** Everything the picture depends on. */
    struct Key
    {
        juce::Rectangle<float> plot;
        float scale = 1.0f; ///< device pixels per logical pixel
        LoudnessReport const* report = nullptr;
        std::size_t curves = 0; ///< the report's short-term values, which grow while it is measured
        meter::SampleSource const* samples = nullptr;
        meter::WaveView view;
        float presence = 1.0f;
        juce::Colour fade;
        juce::String words; ///< the curve labels, which follow the language

        bool operator==(Key const& other) const;
    };

    /** Draws the plot of `key` into g: the kept picture when it was made for the same key, else
        a new picture painted by `paint` (in the logical coordinates of g, clipped to the plot),
        kept only when `final` says afterwards that nothing in it is still filling in. */
    void draw(juce::Graphics& g, Key const& key, std::function<void(juce::Graphics&)> const& paint,
              std::function<bool()> const& final);

    /** Drops the picture: the next draw paints anew. */
    void forget() { kept = false; }

    /** How many times the plot was painted anew. */
    int paints() const noexcept { return painted; }

private:
    juce::Image image;
    juce::Rectangle<int> area; ///< the whole logical pixels the picture covers
    Key made;
    bool kept = false;
    int painted = 0;
};

} // namespace orvello::vantrel
