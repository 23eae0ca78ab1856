/*
 * Draws the playhead as a vertical bar and a triangle pointing down, both centred on its x
 * position.
 */
#include "measure/picture/CursorLayer.h"

#include "measure/picture/Theme.h"

namespace orvello::meter
{

void CursorLayer::paint (juce::Graphics& g, const Plot& plot) const
{
    // Written as a negated comparison so that a NaN length is turned away too.
    if (plot.report == nullptr || ! (plot.report->seconds > 0.0))
        return;

    const auto [s0, s1] = plot.span();
    if (plot.playhead < s0 || plot.playhead > s1)
        return;

    const auto& band = plot.band;
    const float x = plot.xOf (plot.playhead);
    g.setColour (theme::kAccent);
    // Runs past the band's height by 40 percent of the ruler's.
    g.fillRect (x - 0.75f, band.getY(), 1.5f, band.getHeight() + 0.4f * plot.ruler.getHeight());

    juce::Path triangle;
    triangle.addTriangle (x - 5.0f, band.getY(), x + 5.0f, band.getY(), x, band.getY() + 6.0f);
    g.fillPath (triangle);
}

} // namespace orvello::meter
