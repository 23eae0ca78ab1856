/*
 * Draws the ruler's line, then ticks at multiples of a step chosen from the visible span, each
 * with its time centred below.
 */
#include "measure/picture/RulerLayer.h"

#include "measure/NumberText.h"
#include "measure/picture/PlotScales.h"
#include "measure/picture/Theme.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{

void RulerLayer::paint (juce::Graphics& g, const Plot& plot) const
{
    // Written as a negation so that a not-a-number length is turned away too.
    if (plot.report == nullptr || ! (plot.report->seconds > 0.0))
        return;

    const auto& ruler = plot.ruler;
    const auto [s0, s1] = plot.span();
    g.setColour (theme::kAccent.withAlpha (0.45f));
    g.fillRect (ruler.getX(), ruler.getY(), ruler.getWidth(), 1.0f);

    // 300 s over 640 pixels take a step of 30 s, as 15 s would put ticks 32 pixels apart. Ticks
    // then run from 30 to 270, since 300 is not below 292.5.
    const double step = tickStep (s1 - s0, ruler.getWidth(), 64.0);
    g.setFont (theme::font (11.0f, juce::Font::plain));

    // Time 0 gets no tick; the last tick keeps a quarter step from the end.
    for (double t = std::max (std::ceil (s0 / step) * step, step); t < s1 - step / 4.0; t += step)
    {
        const float x = plot.xOf (t);
        g.setColour (theme::kAccent);
        g.fillRect (x - 0.5f, ruler.getY(), 1.0f, 5.0f);
        g.setColour (theme::kMuted);
        g.drawText (minutes (t), juce::Rectangle<float> (x - 30.0f, ruler.getY() + 5.0f, 60.0f, ruler.getHeight() - 5.0f),
                    juce::Justification::centred, false);
    }
}

} // namespace orvello::meter
