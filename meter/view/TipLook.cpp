/*
 * Sizes, places and paints tooltips from one shared text layout. getTooltipBounds measures that
 * layout and adds 18 px across and 12 px down; drawTooltip builds it again and insets it by the
 * same amounts, so the padding in the two methods has to change together.
 */
#include "meter/view/TipLook.h"

#include "measure/picture/Theme.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{

TipLook::TipLook()
{
    setColour (juce::TooltipWindow::backgroundColourId, theme::kOverlay);
    setColour (juce::TooltipWindow::textColourId, theme::kText);
    setColour (juce::TooltipWindow::outlineColourId, theme::kEdge);
}

juce::TextLayout TipLook::layoutOf (const juce::String& text) const
{
    juce::AttributedString words;
    words.setJustification (juce::Justification::centredLeft);
    words.append (text, juce::Font (13.0f), findColour (juce::TooltipWindow::textColourId));
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (words, 320.0f);
    return layout;
}

juce::Rectangle<int> TipLook::getTooltipBounds (const juce::String& text, juce::Point<int> pointer,
                                                juce::Rectangle<int> parentArea)
{
    const auto layout = layoutOf (text);
    const int w = static_cast<int> (std::ceil (layout.getWidth() + 18.0f));
    const int h = static_cast<int> (std::ceil (layout.getHeight() + 12.0f));
    // The card goes to the side with more room: in a parent 1000 wide, a pointer at 300 puts it at
    // 324, while one at 900 with a 200 px card puts it at 688.
    int x = pointer.x <= parentArea.getCentreX() ? pointer.x + 24 : pointer.x - w - 12;
    int y = pointer.y <= parentArea.getCentreY() ? pointer.y + 6 : pointer.y - h - 6;
    // The inner max keeps the upper limit from dropping below the lower one, which std::clamp does
    // not allow, when the card is wider than its parent; it then starts at the parent's edge.
    x = std::clamp (x, parentArea.getX(), parentArea.getX() + std::max (parentArea.getWidth() - w, 0));
    y = std::clamp (y, parentArea.getY(), parentArea.getY() + std::max (parentArea.getHeight() - h, 0));
    return {x, y, std::min (w, parentArea.getWidth()), std::min (h, parentArea.getHeight())};
}

void TipLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // The half-pixel inset keeps the whole 1 px stroke inside the window.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 5.0f, 1.0f);
    layoutOf (text).draw (g, {9.0f, 6.0f, std::max (w - 18.0f, 0.0f), std::max (h - 12.0f, 0.0f)});
}

} // namespace orvello::meter
