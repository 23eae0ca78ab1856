#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvello::meter
{

/** The desktop's text button: a fully rounded button with a text, an ink, an optional vector glyph
    before or after the text, a lit state, a menu caret, a flat look without outline and a hover
    highlight. Its static drawGlyph draws the shell's glyph set anywhere. */
class Pill : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum Glyph : int
    {
        none = 0,
        minus,
        plus,
        leftRight,
        equal,
        sidePanel,
        more,
        download,
        copy,
        gear,
        eye,
        eyeHidden,
        squeeze,
        twoBlocks,
        wave,
        waveHidden,
        play,
        pause,
        notes,
        notesFilled,
        close,
        trash,
        document,
        notEqual,
        spotify,
        appleMusic,
        youTube,
        youTubeMusic,
        tidal,
        amazonMusic,
        deezer,
    };

    Pill (const juce::String& text, juce::Colour ink, Glyph glyph = none);

    std::function<void()> onClick;
    juce::String text;
    juce::Colour ink;
    Glyph glyph;
    bool on = false;
    bool caret = false;
    bool glyphFirst = false;
    bool flat = false;
    bool hover = false;
    float glyphScale = 0.55f;

    void setText (const juce::String& newText);
    void setInk (juce::Colour newInk);
    void setGlyph (Glyph newGlyph);
    void setOn (bool lit);
    void setCaret (bool shown);
    void setGlyphFirst (bool first);
    void setGlyphScale (float scale);
    /** Also sets the glyph scale: 0.62 flat, 0.55 outlined. */
    void setFlat (bool isFlat);

    /** The theme font, regular, 14.5 px. */
    static juce::Font font();

    /** The width the pill wants at a height. */
    int preferredWidth (int height) const;

    /** The flat look's hover highlight: the area inset by 1 px in 0x18ffffff, corner radius 4. */
    static void drawHover (juce::Graphics& g, juce::Rectangle<float> area);

    /** Sets the colour and draws the glyph into the area; none and values outside 1..30 draw nothing. */
    static void drawGlyph (juce::Graphics& g, Glyph glyph, juce::Rectangle<float> area, juce::Colour colour);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:
    void paintOutlined (juce::Graphics& g);
    void paintFlat (juce::Graphics& g);
    void drawWords (juce::Graphics& g, juce::Rectangle<float> area, juce::Justification justification);
};

/** Draws a streaming service's mark (glyphs spotify to deezer) in the current colour, in the
    square centred in the area; stroke is the width of stroked parts. */
void drawServiceGlyph (juce::Graphics& g, Pill::Glyph glyph, juce::Rectangle<float> area, float stroke);

} // namespace orvello::meter
