#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvello::meter::theme
{

/** The font for numbers that change while they are shown. JUCE 7 offers no tabular-figure
    feature, so this is the theme's font; figuresWidth and drawFigures give its digits one width. */
juce::Font figureFont (float height, int style);

/** The width of a text whose digits each take a slot as wide as the font's widest digit; every
    other character takes its own width. */
float figuresWidth (const juce::Font& font, juce::StringRef text);

/** Draws a text on one line with each digit centred in a slot as wide as the widest digit, so that
    changing figures do not jitter; placed in the area by the justification, in the current colour. */
void drawFigures (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                  juce::Justification justification);

} // namespace orvello::meter::theme
