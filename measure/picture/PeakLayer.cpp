#include "measure/picture/PeakLayer.h"

#include "measure/NumberText.h"
#include "measure/picture/Theme.h"

#include <cmath>

namespace orvello::meter
{

void PeakLayer::paint (juce::Graphics& g, const Plot& plot) const
{
    if (plot.service == nullptr)
        return;

    const auto& band = plot.band;
    const double ceiling = plot.service->row.tp;
    const double lin = std::pow (10.0, ceiling / 20.0);
    const bool whole = plot.view.scale == 0;

    if (plot.bins != nullptr && ! plot.bins->empty())
    {
        const auto& bins = *plot.bins;
        const float width = std::max (plot.binWidth, 2.0f);

        auto mark = [&] (size_t i, float height)
        {
            const float x = band.getX() + (float) i * plot.binWidth;
            g.fillRect (x, band.getY(), width, height);
            if (whole)
                g.fillRect (x, band.getBottom() - height, width, height);
        };

        g.setColour (theme::kFullScale.withMultipliedAlpha (0.45f));
        for (size_t i = 0; i < bins.size(); ++i)
            if (! bins[i].clipped && bins[i].peak > lin)
                mark (i, 3.0f);

        g.setColour (theme::kFullScale);
        for (size_t i = 0; i < bins.size(); ++i)
            if (bins[i].clipped)
                mark (i, 8.0f);
    }

    const float dashes[] = { 5.0f, 4.0f };
    g.setColour (theme::kCeiling);
    g.drawDashedLine ({ band.getX(), lineOf (plot), band.getRight(), lineOf (plot) }, dashes, 2, 1.0f);
}

float PeakLayer::lineOf (const Plot& plot)
{
    return plot.baseline() - plot.offsetOf (std::min (std::pow (10.0, plot.service->row.tp / 20.0), 1.0));
}

void PeakLayer::addLabels (const Plot& plot, std::vector<PlotLabel>& labels) const
{
    if (plot.service == nullptr)
        return;

    const auto font = theme::font (11.0f, juce::Font::plain);
    const auto text = theme::withMinusSigns (("TP " + fixed (plot.service->row.tp, 1)).c_str());
    const juce::Rectangle<float> box (plot.band.getX() + 4.0f, lineOf (plot) + 3.0f,
                                      theme::textBounds (font, text).getWidth() + 10.0f, 15.0f);
    labels.push_back ({ box, box, text, theme::kCeiling.withAlpha (0.95f), juce::Justification::centred, true, false });
}

} // namespace orvello::meter
