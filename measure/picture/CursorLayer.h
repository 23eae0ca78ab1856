#pragma once

#include "measure/picture/Plot.h"

namespace orvello::meter
{

/** The playhead: a bar over the band and a small triangle at its top. Needs a report with a
    length and a playhead within the visible span. */
class CursorLayer : public PlotLayer
{
public:
    /** Paints the playhead. */
    void paint (juce::Graphics& g, const Plot& plot) const override;

    /** The playhead stays visible where it passes a label. */
    bool aboveLabels() const override { return true; }
};

} // namespace orvello::meter
