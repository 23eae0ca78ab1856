/*
 * Measures, draws and shortens single lines of text whose glyphs are spread by a share of the font
 * height. A text of n glyphs has n - 1 such gaps, so a single glyph gets none. fitted measures
 * with width, so the dots and their tracking count towards the room.
 */
#include "appkit/chrome/TrackedText.h"

namespace korvane::appkit::chrome
{

float TrackedText::width (const juce::Font& font, const juce::String& text, float tracking)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const int count = glyphs.getNumGlyphs();
    float total = font.getStringWidthFloat (text);

    if (count >= 2)
        total += static_cast<float> (count - 1) * font.getHeight() * tracking;

    return total;
}

void TrackedText::draw (juce::Graphics& g, const juce::Font& font, const juce::String& text, float tracking,
                        juce::Rectangle<float> area, juce::Justification justification)
{
    if (text.isEmpty())
        return;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const int count = glyphs.getNumGlyphs();

    if (count >= 2)
    {
        const float step = std::max (tracking, 0.0f) * font.getHeight();

        // Glyph i moves by i steps, because it carries all the gaps before it.
        for (int i = 1; i < count; ++i)
            glyphs.moveRangeOfGlyphs (i, 1, static_cast<float> (i) * step, 0.0f);
    }

    // Measured after the moves, so that alignment counts the added spacing.
    const auto box = glyphs.getBoundingBox (0, -1, true);
    float x = area.getX() + (area.getWidth() - box.getWidth()) / 2.0f;

    if (justification.testFlags (juce::Justification::left))
        x = area.getX();
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - box.getWidth();

    // With ascent 12, descent 4 and centre 20 the baseline is 24, and the line spans 12 to 28.
    const float baseline = area.getCentreY() + (font.getAscent() - font.getDescent()) / 2.0f;
    glyphs.draw (g, juce::AffineTransform::translation (x - box.getX(), baseline));
}

juce::String TrackedText::fitted (const juce::Font& font, const juce::String& text, float tracking, float room)
{
    if (width (font, text, tracking) <= room)
        return text;

    auto shown = text;

    while (shown.isNotEmpty())
    {
        if (width (font, shown + "...", tracking) <= room)
            break;

        shown = shown.dropLastCharacters (1).trimEnd();
    }

    // An empty remainder still gives "...", even when the room is too narrow for it.
    return shown + "...";
}

} // namespace korvane::appkit::chrome
