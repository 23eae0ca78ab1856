#pragma once

#include "appkit/chrome/ChromeTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvane::appkit::chrome
{

/** The five colours of the chrome's popup menus. */
struct MenuColours
{
    juce::Colour background;
    juce::Colour text;
    juce::Colour headerText;
    juce::Colour highlight;
    juce::Colour highlightedText;
};

/** The look of the header window's popup menus: JUCE's V4 look in the chrome's colours, set in
    the chrome's typeface with its tracking, with quiet section headers. Without a typeface it
    draws and chooses fonts as JUCE's V2 look does. */
class MenuLook : public juce::LookAndFeel_V4
{
public:
    /** Keeps the theme's typeface and tracking and sets the five menu colours. */
    MenuLook (const ChromeTheme& theme, const MenuColours& colours);
    ~MenuLook() override;

    /** The chrome's typeface at a height with the tracking as extra kerning; the default font at
        that height without a typeface. */
    juce::Font fontOf (float height) const;

    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;

    juce::ReferenceCountedObjectPtr<juce::Typeface> typeface;
    float tracking = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuLook)
};

} // namespace korvane::appkit::chrome
