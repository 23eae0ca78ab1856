#include "measure/picture/Plot.h"

#include "measure/picture/Theme.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{

std::pair<double, double> Plot::span() const
{
    if (view.from < view.to)
        return { view.from, view.to };
    return { 0.0, report != nullptr ? report->seconds : 0.0 };
}

float Plot::xOf (double seconds) const
{
    const auto [s0, s1] = span();
    if (s1 <= s0)
        return band.getX();
    return band.getX() + (float) (band.getWidth() * (seconds - s0) / (s1 - s0));
}

float Plot::yOfLoudness (double lufs) const
{
    // A not-a-number lies on the floor; readings far above 0 LUFS (a float file past full scale)
    // stop one plot height above the top, so every coordinate stays finite and near the picture.
    const double drawn = std::isnan (lufs) ? -40.0 : std::clamp (lufs, -40.0, 40.0);
    return band.getY() + (float) (band.getHeight() * (-drawn / 40.0));
}

float Plot::baseline() const
{
    if (view.scale == 0)
        return band.getY() + band.getHeight() / 2.0f;
    return band.getY() + band.getHeight() - 1.0f;
}

float Plot::offsetOf (double level) const
{
    // Levels are magnitudes up to full scale; a not-a-number draws nothing.
    const double v = std::isnan (level) ? 0.0 : std::clamp (level, 0.0, 1.0);

    if (view.scale == 0)
        return (band.getHeight() / 2.0f - 1.0f) * (float) v;
    if (view.scale == 1)
        return (band.getHeight() - 2.0f) * (float) v;

    static constexpr double floors[] = { -12.0, -24.0, -48.0, -60.0 };
    const double floor = floors[std::clamp (view.scale, 2, 5) - 2];
    if (v <= 0.0)
        return 0.0f;
    return (band.getHeight() - 2.0f) * (float) std::clamp ((20.0 * std::log10 (v) - floor) / -floor, 0.0, 1.0);
}

juce::Rectangle<int> PlotLabel::maskOf() const
{
    // Inward to whole pixels: a line just outside the area keeps its anti-aliased edge.
    const int left = (int) std::ceil (area.getX()), top = (int) std::ceil (area.getY());
    const int right = (int) std::floor (area.getRight()), bottom = (int) std::floor (area.getBottom());
    return { left, top, std::max (right - left, 0), std::max (bottom - top, 0) };
}

void PlotLabel::paint (juce::Graphics& g) const
{
    g.setColour (theme::kLane);
    g.fillRect (maskOf());
    if (boxed)
    {
        g.setColour (theme::kLane.withAlpha (0.75f));
        g.fillRoundedRectangle (area, 3.0f);
    }
    g.setFont (theme::font (11.0f, juce::Font::plain));
    g.setColour (ink);
    g.drawText (text, textBox, justification, false);
}

} // namespace orvello::meter
