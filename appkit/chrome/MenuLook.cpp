/*
 * Supplies JUCE's popup menu drawing with the theme's font and five menu colours. The constructor
 * stores the colours under JUCE's own colour ids, where inherited drawing code looks them up, and
 * fontOf builds the font that both overrides use. A null typeface sends both overrides to their V2
 * versions, while the colours stay set.
 */
#include "appkit/chrome/MenuLook.h"

namespace korvane::appkit::chrome
{

MenuLook::MenuLook (const ChromeTheme& theme, const MenuColours& colours)
    : typeface (theme.typeface), tracking (theme.tracking)
{
    setColour (juce::PopupMenu::backgroundColourId, colours.background);
    setColour (juce::PopupMenu::textColourId, colours.text);
    setColour (juce::PopupMenu::headerTextColourId, colours.headerText);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colours.highlight);
    setColour (juce::PopupMenu::highlightedTextColourId, colours.highlightedText);
}

MenuLook::~MenuLook() = default;

juce::Font MenuLook::fontOf (float height) const
{
    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (height).withExtraKerningFactor (tracking);

    return juce::Font (height);
}

void MenuLook::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           const juce::String& sectionName)
{
    if (typeface == nullptr)
    {
        juce::LookAndFeel_V2::drawPopupMenuSectionHeader (g, area, sectionName);
        return;
    }

    g.setFont (fontOf (12.0f));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // The text box is 80 percent of the area's height: 20 gives 16, leaving 4 below the text. Of
    // the 16 taken off the width, 12 are the left indent and 4 stay free at the right.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      static_cast<int> (static_cast<float> (area.getHeight()) * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

juce::Font MenuLook::getPopupMenuFont()
{
    if (typeface != nullptr)
        return fontOf (14.0f);

    return juce::LookAndFeel_V2::getPopupMenuFont();
}

} // namespace korvane::appkit::chrome
