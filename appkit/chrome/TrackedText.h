#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvane::appkit::chrome
{

/** Text set with extra spacing between glyphs, a share of the font height. */
struct TrackedText
{
    /** The width of the text on one line in the font, spaces included, plus the tracking
        between each pair of neighbouring glyphs. */
    static float width (const juce::Font& font, const juce::String& text, float tracking);

    /** Draws the text on one line in the rectangle: left, right or centred as the justification
        says horizontally, its baseline on the rectangle's vertical centre moved by half of
        ascent minus descent. Nothing for an empty text. */
    static void draw (juce::Graphics& g, const juce::Font& font, const juce::String& text, float tracking,
                      juce::Rectangle<float> area, juce::Justification justification);

    /** The text shortened with "..." to fit a width when it does not fit whole: characters are
        dropped from its end, and with them any whitespace left at the end. */
    static juce::String fitted (const juce::Font& font, const juce::String& text, float tracking, float room);
};

} // namespace korvane::appkit::chrome
