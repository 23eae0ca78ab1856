#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvello::meter
{

/** A borderless button that paints one of nine vector glyphs: transport, folder, share and
    speaker. Its colours and outline scale are set by its owner. */
class GlyphButton : public juce::Button
{
public:
    enum Glyph : int
    {
        toStart = 0,
        rewind = 1,
        stop = 2,
        play = 3,
        pause = 4,
        forward = 5,
        folder = 6,
        share = 7,
        speaker = 8,
    };

    /** The text is the button's name and its tooltip. */
    GlyphButton (Glyph glyph, const juce::String& text);

    void setGlyph (Glyph newGlyph);

    /** The glyph's colour at rest. */
    juce::Colour ink { 0xffa8a8b8 };
    /** The glyph's colour while the pointer is over the button or it is held. */
    juce::Colour hoverInk { juce::Colours::white };
    /** Above 0, with the speaker glyph: the speaker is drawn as an outline in a box of this share
        of the button's smaller side. */
    float outlineScale = 0.0f;
    Glyph glyph;

    void paintButton (juce::Graphics& g, bool over, bool down) override;

    /** Paints a glyph into bounds in colour; other glyph values draw nothing. */
    static void paintGlyph (juce::Graphics& g, Glyph glyph, juce::Rectangle<float> bounds, juce::Colour colour,
                            float outlineScale);
};

} // namespace orvello::meter
