/*
 * Gives the desk's popup menus the window's colours and their own fonts and headers.
 */
#include "vantrel/app/desk/DeskMenuLook.h"

#include "measure/picture/Theme.h"
#include "meter/view/Pill.h"

namespace orvello::vantrel
{

// Copies the values as they are now; a later change in `from` shows only after another call.
void DeskMenuLook::takeColoursOf(juce::LookAndFeel const& from)
{
    for (int id : {juce::PopupMenu::backgroundColourId, juce::PopupMenu::textColourId,
                   juce::PopupMenu::headerTextColourId, juce::PopupMenu::highlightedBackgroundColourId,
                   juce::PopupMenu::highlightedTextColourId})
        setColour(id, from.findColour(id));
}

void DeskMenuLook::drawPopupMenuSectionHeader(juce::Graphics& g, juce::Rectangle<int> const& area,
                                              juce::String const& text)
{
    g.setFont(meter::theme::font(12.0f, juce::Font::plain));
    g.setColour(findColour(juce::PopupMenu::headerTextColourId));
    // The text starts 12 px in and ends 4 px before the right edge, centred in the upper 80
    // percent: a header 30 px high uses the top 24.
    g.drawFittedText(text, area.getX() + 12, area.getY(), area.getWidth() - 16,
                     static_cast<int>(area.getHeight() * 0.8f), juce::Justification::centredLeft, 1, 0.0f);
}

juce::Font DeskMenuLook::getPopupMenuFont()
{
    return meter::Pill::font();
}

} // namespace orvello::vantrel
