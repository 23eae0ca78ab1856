/*
 * Draws a labelled check box and flips it on a click. Both setOn and a click change the same flag
 * and repaint, but the callback is left to the click, so an owner can set the state from its
 * handler without being called again.
 */
#include "vantrel/app/panels/Tick.h"

#include "measure/picture/Theme.h"

#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;

Tick::Tick (juce::String text) : label (std::move (text))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Tick::setOn (bool value)
{
    if (value == on)
        return;
    on = value;
    repaint();
}

int Tick::preferredWidth() const
{
    // 34 covers the 20 px box column and the 10 px gap that paint() sets aside, with 4 px to
    // spare.
    return static_cast<int> (std::lround (theme::textBounds (theme::font (14.0f, 0), label).getWidth())) + 34;
}

void Tick::drawBox (juce::Graphics& g, juce::Rectangle<float> box, bool filled, juce::Colour colour)
{
    g.setColour (colour);
    if (! filled)
    {
        // The inset of 0.6 is half the 1.2 stroke, which keeps the outline inside the box; the
        // clamps stop a tiny box from getting a negative size.
        g.drawRoundedRectangle (box.getX() + 0.6f, box.getY() + 0.6f, std::max (box.getWidth() - 1.2f, 0.0f),
                                std::max (box.getHeight() - 1.2f, 0.0f), 3.5f, 1.2f);
        return;
    }

    g.fillRoundedRectangle (box, 3.5f);
    const float x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    juce::Path check;
    check.startNewSubPath (x + 0.24f * w, y + 0.5f * h);
    check.lineTo (x + 0.43f * w, y + h - 0.27f * h);
    check.lineTo (x + w - 0.23f * w, y + 0.27f * h);
    g.setColour (juce::Colours::white);
    g.strokePath (check, juce::PathStrokeType (1.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Tick::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float a = isEnabled() ? 1.0f : 0.4f;
    const float s = std::min (bounds.getWidth(), 20.0f);
    const juce::Rectangle<float> box (bounds.getX() + (s - 18.0f) / 2.0f, bounds.getY() + (bounds.getHeight() - 18.0f) / 2.0f, 18.0f, 18.0f);

    // While disabled, the box is drawn as a faded outline even when on is true; the stored state
    // is untouched and shows again once enabled.
    drawBox (g, box, on && isEnabled(), theme::kAccent.withMultipliedAlpha (a));

    const float gap = std::min (bounds.getWidth() - s, 10.0f);
    g.setColour (theme::kText.withMultipliedAlpha (a));
    g.setFont (theme::font (14.0f, 0));
    g.drawText (label, juce::Rectangle<float> (bounds.getX() + s + gap, bounds.getY(), bounds.getWidth() - s - gap, bounds.getHeight()),
                juce::Justification::centredLeft, false);
}

void Tick::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag, or was let go outside the control, does not count.
    if (! isEnabled() || ! e.mouseWasClicked() || ! getLocalBounds().contains (e.getPosition()))
        return;
    // The flag is flipped before the callback runs, so a handler that reads on sees the new state.
    on = ! on;
    repaint();
    if (onChange)
        onChange (on);
}

void Tick::enablementChanged() { repaint(); }

} // namespace orvello::vantrel
