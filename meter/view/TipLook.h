#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvello::meter
{

/** The look of the tooltip window: a translucent card with an edge, beside the pointer, away from
    the nearer corner of its parent area. */
class TipLook : public juce::LookAndFeel_V4
{
public:
    TipLook();

    /** The tooltip's text in a 13 px plain font, centred-left, in balanced lines at most 320 px wide. */
    juce::TextLayout layoutOf (const juce::String& text) const;

    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> pointer,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
};

} // namespace orvello::meter
