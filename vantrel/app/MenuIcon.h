#pragma once

#include "meter/view/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvello::vantrel
{

/** One of the shell's glyphs in one ink, as the 12 × 12 image of a popup-menu item. */
class MenuIcon : public juce::Drawable
{
public:
    MenuIcon(meter::Pill::Glyph glyph, juce::Colour ink);

    std::unique_ptr<juce::Drawable> createCopy() const override;
    juce::Path getOutlineAsPath() const override;
    bool hitTest(int x, int y) override;
    juce::Rectangle<float> getDrawableBounds() const override;
    bool replaceColour(juce::Colour from, juce::Colour to) override;
    void paint(juce::Graphics& g) override;

    meter::Pill::Glyph glyphOf() const noexcept { return glyph; }
    juce::Colour inkOf() const noexcept { return ink; }

    /** An item with the text, the action and a new icon of the glyph and ink as its image. */
    static juce::PopupMenu::Item item(juce::String text, meter::Pill::Glyph glyph, juce::Colour ink,
                                      std::function<void()> action);
    /** The look's popup-menu text colour; the framework's default look's for null. */
    static juce::Colour inkOf(juce::LookAndFeel* look);

private:
    meter::Pill::Glyph glyph;
    juce::Colour ink;
};

} // namespace orvello::vantrel
