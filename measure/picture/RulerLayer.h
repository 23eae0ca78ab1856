#pragma once

#include "measure/picture/Plot.h"

namespace orvello::meter
{

/** The time ruler under a framed plot: a line, ticks at a readable step and their times.
    Needs a report with a length. */
class RulerLayer : public PlotLayer
{
public:
    /** Paints the ruler into the plot's ruler strip. */
    void paint (juce::Graphics& g, const Plot& plot) const override;
};

} // namespace orvello::meter
