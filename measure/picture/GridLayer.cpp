#include "measure/picture/GridLayer.h"

#include "measure/picture/Theme.h"

#include <algorithm>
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

namespace
{

constexpr int kLevels[] = { -6, -12, -24, -36, -48, -60 };
constexpr int kLoudnessMarks[] = { -10, -20, -30 };

/** Whether the decibel line of a level is drawn under the view's scale. */
bool drawnAt (int level, int scale)
{
    static constexpr int floors[] = { -12, -24, -48, -60 };
    return scale <= 1 ? level >= -12 : level > floors[std::min (scale, 5) - 2];
}

float widthOf (const juce::String& text)
{
    return theme::textBounds (theme::font (11.0f, juce::Font::plain), text).getWidth();
}

} // namespace

void GridLayer::addLabels (const Plot& plot, std::vector<PlotLabel>& labels) const
{
    const auto& band = plot.band;

    if (lufsScale)
    {
        // Right-aligned at the old box's right edge, wide enough for the number and its unit.
        for (const int lufs : kLoudnessMarks)
        {
            const float y = plot.yOfLoudness (lufs);
            const auto text = theme::withMinusSigns ((std::to_string (lufs) + " LUFS").c_str());
            const float w = std::max (38.0f, widthOf (text) + 2.0f);
            const juce::Rectangle<float> box (band.getRight() - 10.0f - w, y - 6.5f, w, 13.0f);
            labels.push_back ({ box.withTrimmedLeft (box.getWidth() - widthOf (text) - 2.0f).expanded (2.0f, 0.0f), box, text,
                                theme::kShortTerm.withAlpha (0.55f), juce::Justification::centredRight, false, true });
        }
        return;
    }

    const auto baseline = plot.baseline();
    std::optional<float> lastLabelled;
    for (const int level : kLevels)
    {
        if (! drawnAt (level, plot.view.scale))
            continue;
        const float line = baseline - plot.offsetOf (std::pow (10.0, level / 20.0));
        if (lastLabelled.has_value() && std::abs (line - *lastLabelled) < 22.0f)
            continue;
        lastLabelled = line;

        // Above the line, its box ending where the line starts, or under it from the pixel after.
        const auto text = theme::withMinusSigns ((std::to_string (level) + " dB").c_str());
        const juce::Rectangle<float> box (band.getX() + plot.labelInset, plot.labelsBelow ? line + 1.0f : line - 13.0f,
                                          60.0f, 13.0f);
        labels.push_back ({ box.withWidth (widthOf (text) + 2.0f).expanded (2.0f, 0.0f), box, text, theme::kGridLabel,
                            juce::Justification::bottomLeft, false, true });
    }
}

void GridLayer::paintDecibels (juce::Graphics& g, const Plot& plot) const
{
    const auto& band = plot.band;
    const auto baseline = plot.baseline();

    g.setColour (theme::kGrid.withMultipliedAlpha (0.6f));
    g.fillRect (band.getX(), baseline, band.getWidth(), 1.0f);

    g.setColour (theme::kGrid);
    for (const int level : kLevels)
    {
        if (! drawnAt (level, plot.view.scale))
            continue;
        const float offset = plot.offsetOf (std::pow (10.0, level / 20.0));
        g.fillRect (band.getX(), baseline - offset, band.getWidth(), 1.0f);
        if (plot.view.scale == 0)
            g.fillRect (band.getX(), baseline + offset, band.getWidth(), 1.0f);
    }
}

void GridLayer::paintLoudness (juce::Graphics& g, const Plot& plot) const
{
    const auto& band = plot.band;
    g.setColour (theme::kShortTerm.withAlpha (0.55f));
    for (const int lufs : kLoudnessMarks)
        g.fillRect (band.getX() + band.getWidth() - 6.0f, plot.yOfLoudness (lufs) - 0.5f, 6.0f, 1.0f);
}

} // namespace orvello::meter
