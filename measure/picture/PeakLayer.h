#pragma once

#include "measure/picture/Plot.h"

namespace orvello::meter
{

/** The service's true-peak ceiling: marks where the wave exceeds it or clips, the dashed
    ceiling line and its label. Needs a service. */
class PeakLayer : public PlotLayer
{
public:
    /** Paints the ceiling and its marks. */
    void paint (juce::Graphics& g, const Plot& plot) const override;

    /** The ceiling's label, "TP" and the ceiling, in a box under the line. */
    void addLabels (const Plot& plot, std::vector<PlotLabel>& labels) const override;

private:
    /** The y of the ceiling line. */
    static float lineOf (const Plot& plot);
};

} // namespace orvello::meter
