/*
 * Measures and draws a small filled triangle behind a line of text, with its sizes taken as
 * fractions of the font height so that it grows with the text. drawWithWords sets the caret's
 * advance aside, fits the words into what is left, places both as one block and hands the end of
 * the words to draw. No state is kept between calls.
 */
#include "meter/view/Caret.h"

#include "measure/picture/Theme.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter::caret
{
namespace
{

juce::String withSpaces (const juce::String& text, int spaces)
{
    return text + juce::String::repeatedString (" ", std::max (spaces, 0));
}

} // namespace

float width (const juce::Font& font)
{
    return font.getHeight() * (0.5423f + font.getExtraKerningFactor());
}

float widthAfter (const juce::Font& font, const juce::String& text, int spaces)
{
    const auto extended = withSpaces (text, spaces);
    const float words = extended.isEmpty() ? 0.0f : theme::textBounds (font, extended).getWidth();
    return words + width (font);
}

void draw (juce::Graphics& g, const juce::Font& font, juce::Point<float> at)
{
    const float f = font.getHeight();
    if (! (f > 0.0f) || ! std::isfinite (at.x) || ! std::isfinite (at.y))
        return;
    // Rounding is done in device pixels: at scale 2 a baseline of 10.3 becomes 20.6, rounds to 21
    // and comes back as 10.5.
    float y = at.y;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale > 0.0f)
        y = std::round (y * scale) / scale;
    const float left = at.x + 0.0257f * f;
    const float right = at.x + 0.5166f * f;
    const float top = y - 0.3479f * f;
    juce::Path triangle;
    triangle.addTriangle (left, top, right, top, (left + right) * 0.5f, y - 0.1024f * f);
    g.fillPath (triangle);
}

void drawWithWords (juce::Graphics& g, const juce::String& text, int spaces, juce::Rectangle<float> area,
                    juce::Justification justification, bool ellipsis)
{
    const juce::Font font = g.getCurrentFont();
    const float f = font.getHeight();
    if (! (f > 0.0f) || area.isEmpty())
        return;
    const float cw = width (font);
    const auto extended = withSpaces (text, spaces);

    juce::GlyphArrangement line;
    float t = 0.0f;
    if (extended.isNotEmpty())
    {
        // The caret's advance comes off the width first, so an overlong text loses glyphs and the
        // caret keeps its place.
        line.addCurtailedLineOfText (font, extended, 0.0f, 0.0f, std::max (area.getWidth() - cw, 0.0f), ellipsis);
        // Whitespace counts in this box, so trailing spaces keep their gap before the caret.
        if (line.getNumGlyphs() > 0)
            t = line.getBoundingBox (0, line.getNumGlyphs(), true).getRight();
    }
    const bool glyphs = line.getNumGlyphs() > 0;
    // The two fractions add up to one font height, the least height of the block. Without glyphs,
    // a font 20 high in an area 30 high gives a = 16.418 and a centred baseline 21.418 below the
    // top.
    const float a = glyphs ? std::max (0.8209f * f, font.getAscent()) : 0.8209f * f;
    const float d = glyphs ? std::max (0.1791f * f, font.getDescent()) : 0.1791f * f;

    float left = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        left = area.getX() + (area.getWidth() - (t + cw)) / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        left = area.getX() + area.getWidth() - (t + cw);
    float baseline = area.getY() + (area.getHeight() - (a + d)) / 2.0f + a;
    if (justification.testFlags (juce::Justification::top))
        baseline = area.getY() + a;
    else if (justification.testFlags (juce::Justification::bottom))
        baseline = area.getBottom() - d;

    if (glyphs)
        line.draw (g, juce::AffineTransform::translation (left, baseline));
    draw (g, font, {left + t, baseline});
}

} // namespace orvello::meter::caret
