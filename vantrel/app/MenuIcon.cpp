/*
 * Draws one glyph in one colour as a fixed square that a popup-menu item can own as its image.
 * Size, outline, bounds, hit area and painting all use the same side length, so they agree. The
 * colour can be replaced later, and copies take the current one.
 */
#include "vantrel/app/MenuIcon.h"

namespace orvello::vantrel
{

namespace
{
constexpr float kSide = 12.0f;
}

MenuIcon::MenuIcon(meter::Pill::Glyph g, juce::Colour c) : glyph(g), ink(c)
{
    setSize(static_cast<int>(kSide), static_cast<int>(kSide));
}

std::unique_ptr<juce::Drawable> MenuIcon::createCopy() const
{
    return std::make_unique<MenuIcon>(glyph, ink);
}

juce::Path MenuIcon::getOutlineAsPath() const
{
    juce::Path p;
    p.addRectangle(0.0f, 0.0f, kSide, kSide);
    return p;
}

bool MenuIcon::hitTest(int x, int y)
{
    // The far edges are outside: 0 to 11 hit, 12 does not.
    return x >= 0 && y >= 0 && x < kSide && y < kSide;
}

juce::Rectangle<float> MenuIcon::getDrawableBounds() const
{
    return {0.0f, 0.0f, kSide, kSide};
}

bool MenuIcon::replaceColour(juce::Colour from, juce::Colour to)
{
    // Only an exact match is replaced; otherwise nothing is repainted and the caller gets false.
    if (ink != from)
        return false;
    ink = to;
    repaint();
    return true;
}

void MenuIcon::paint(juce::Graphics& g)
{
    meter::Pill::drawGlyph(g, glyph, {0.0f, 0.0f, kSide, kSide}, ink);
}

juce::PopupMenu::Item MenuIcon::item(juce::String text, meter::Pill::Glyph glyph, juce::Colour ink,
                                     std::function<void()> action)
{
    juce::PopupMenu::Item it(std::move(text));
    it.setAction(std::move(action));
    // The item owns this icon.
    it.setImage(std::make_unique<MenuIcon>(glyph, ink));
    return it;
}

juce::Colour MenuIcon::inkOf(juce::LookAndFeel* look)
{
    auto& from = look != nullptr ? *look : juce::LookAndFeel::getDefaultLookAndFeel();
    return from.findColour(juce::PopupMenu::textColourId);
}

} // namespace orvello::vantrel
