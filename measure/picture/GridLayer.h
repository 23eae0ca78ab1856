#pragma once

#include "measure/picture/Plot.h"

namespace orvello::meter
{

/** The decibel grid of the wave (painted in each half), or the loudness scale marks at −10,
    −20 and −30 LUFS on the right edge. */
class GridLayer : public PlotLayer
{
public:
    /** A grid of the wave's decibels, or with lufsScale the loudness scale. */
    explicit GridLayer (bool lufsScale);

    /** Paints the grid or the scale. */
    void paint (juce::Graphics& g, const Plot& plot) const override;

    /** The wave's grid paints in each half; the loudness scale across the whole plot. */
    bool perHalf() const override;

    /** The decibel labels (each line's, unless within 22 px of the last labelled one), or the
        loudness scale's numbers with their unit. */
    void addLabels (const Plot& plot, std::vector<PlotLabel>& labels) const override;

private:
    void paintDecibels (juce::Graphics& g, const Plot& plot) const;
    void paintLoudness (juce::Graphics& g, const Plot& plot) const;

    bool lufsScale;
};

} // namespace orvello::meter
