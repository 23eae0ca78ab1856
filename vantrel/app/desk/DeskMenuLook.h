#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvello::vantrel
{

/** The look of the desk's popup menus: the window's popup colours, items in the pill font and
    section headers smaller and dimmer. Message thread only. */
class DeskMenuLook : public juce::LookAndFeel_V4
{
public:
    ~DeskMenuLook() override = default;

    /** Copies the five popup-menu colours of `from` (background, text, header text, highlighted
        background, highlighted text). */
    void takeColoursOf(juce::LookAndFeel const& from);

    void drawPopupMenuSectionHeader(juce::Graphics& g, juce::Rectangle<int> const& area,
                                    juce::String const& text) override;
    juce::Font getPopupMenuFont() override;
};

} // namespace orvello::vantrel
