#include "measure/picture/GridLayer.h"

#include "measure/picture/Theme.h"

#include <cmath>
#include <optional>
#include <string>

namespace orvello::meter
{

GridLayer::GridLayer (bool scale) : lufsScale (scale)
{
}

bool GridLayer::perHalf() const
{
    return ! lufsScale;
}

void GridLayer::paint (juce::Graphics& g, const Plot& plot) const
{
    if (lufsScale)
        paintLoudness (g, plot);
    else
        paintDecibels (g, plot);
}

void GridLayer::paintDecibels (juce::Graphics& g, const Plot& plot) const
{
    const auto& band = plot.band;
    const auto baseline = plot.baseline();
    const auto scale = plot.view.scale;
    g.setFont (theme::font (11.0f, juce::Font::plain));

    g.setColour (theme::kGrid.withMultipliedAlpha (0.6f));
    g.fillRect (band.getX(), baseline, band.getWidth(), 1.0f);

    static constexpr int levels[] = { -6, -12, -24, -36, -48, -60 };
    static constexpr int floors[] = { -12, -24, -48, -60 };
    std::optional<float> lastLabelled;

    for (const int level : levels)
    {
        if (scale <= 1 ? level < -12 : level <= floors[std::min (scale, 5) - 2])
            continue;

        const float offset = plot.offsetOf (std::pow (10.0, level / 20.0));
        const float line = baseline - offset;
        g.setColour (theme::kGrid);
        g.fillRect (band.getX(), line, band.getWidth(), 1.0f);
        if (scale == 0)
            g.fillRect (band.getX(), baseline + offset, band.getWidth(), 1.0f);

        if (lastLabelled.has_value() && std::abs (line - *lastLabelled) < 22.0f)
            continue;
        lastLabelled = line;

        const auto text = theme::withMinusSigns ((std::to_string (level) + " dB").c_str());
        const juce::Rectangle<float> box (band.getX() + plot.labelInset, plot.labelsBelow ? line + 1.0f : line - 13.0f,
                                          60.0f, 13.0f);
        g.setColour (theme::kGridLabel);
        g.drawText (text, box, juce::Justification::bottomLeft, false);
    }
}

void GridLayer::paintLoudness (juce::Graphics& g, const Plot& plot) const
{
    const auto& band = plot.band;
    g.setFont (theme::font (11.0f, juce::Font::plain));
    g.setColour (theme::kShortTerm.withAlpha (0.55f));

    for (const int lufs : { -10, -20, -30 })
    {
        const float y = plot.yOfLoudness (lufs);
        g.fillRect (band.getX() + band.getWidth() - 6.0f, y - 0.5f, 6.0f, 1.0f);
        g.drawText (theme::withMinusSigns (std::to_string (lufs).c_str()),
                    juce::Rectangle<float> (band.getX() + band.getWidth() - 48.0f, y - 6.5f, 38.0f, 13.0f),
                    juce::Justification::centredRight, false);
    }
}

} // namespace orvello::meter
