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
};

} // namespace orvello::meter
