#pragma once

#include "measure/picture/Plot.h"

namespace orvello::meter
{

/** The wave: bars of refined bins from their extremes, then one or two passes of peaks,
    envelope or RMS, coloured by the bins' spectra or in one colour. */
class WaveLayer : public PlotLayer
{
public:
    /** Paints the wave of the plot's bins. */
    void paint (juce::Graphics& g, const Plot& plot) const override;

    /** Paints in each half. */
    bool perHalf() const override;
};

} // namespace orvello::meter
