#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvane::appkit
{

/** A small square button that shows one of ten built-in vector glyphs instead of text.

    Each glyph is a fixed path on a 24 by 24 design grid, scaled into the button. Owners set the
    public members and repaint; clicks arrive through onClick, tooltips through setTooltip.
*/
class IconButton : public juce::Button
{
public:
    /** The glyph kinds; a value outside 0 to 9 draws trayIn. */
    using Glyph = int;

    static constexpr Glyph trayOut = 0;
    static constexpr Glyph trayIn = 1;
    static constexpr Glyph counterClockwise = 2;
    static constexpr Glyph clockwise = 3;
    static constexpr Glyph cog = 4;
    static constexpr Glyph bin = 5;
    static constexpr Glyph disk = 6;
    static constexpr Glyph diskPlus = 7;
    static constexpr Glyph enterFullScreen = 8;
    static constexpr Glyph leaveFullScreen = 9;

    /** A button named "icon" showing the glyph, with the pointing-hand cursor. */
    explicit IconButton (Glyph glyph);
    ~IconButton() override;

    /** A glyph on the 24 by 24 design grid: what is stroked and what is filled. */
    struct GlyphPaths
    {
        juce::Path stroked;
        juce::Path filled;
    };

    /** The paths of a glyph, before any mirroring. */
    static GlyphPaths pathsOf (Glyph glyph);

    /** Colour of the glyph and of the frame outline. */
    juce::Colour ink { 0xffc0c0c8 };
    /** Face colour when framed. */
    juce::Colour fill { 0xff1b1b1f };
    /** Draws the button as a filled, outlined tile with a larger glyph margin. */
    bool framed = false;
    /** Which glyph is drawn. */
    Glyph glyph;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

} // namespace korvane::appkit
