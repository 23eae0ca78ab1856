#pragma once

#include <juce_graphics/juce_graphics.h>

/** The small downward caret that follows a text to mark a menu. */
namespace orvello::meter::caret
{

/** The caret's advance: the font height × (0.5423 + the font's extra kerning factor). */
float width (const juce::Font& font);

/** The width of the text followed by n spaces (0 when that is empty) plus the caret's advance. */
float widthAfter (const juce::Font& font, const juce::String& text, int spaces);

/** Fills the caret for a text whose baseline runs at at.y and that ends at at.x, in the current
    colour; the baseline is snapped to whole device pixels. */
void draw (juce::Graphics& g, const juce::Font& font, juce::Point<float> at);

/** Draws the text, n spaces and the caret as one unit in the current font and colour, placed in
    the area by the justification; a text too long is cut (with an ellipsis when asked) so that
    the caret stays inside the area. */
void drawWithWords (juce::Graphics& g, const juce::String& text, int spaces, juce::Rectangle<float> area,
                    juce::Justification justification, bool ellipsis);

} // namespace orvello::meter::caret
