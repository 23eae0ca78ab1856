/*
 * Measures and draws numbers so that a changing digit does not shift its neighbours. Both jobs
 * step through the text one character at a time with the same digit slot, so the width from
 * figuresWidth is exactly the distance that drawFigures advances. A change to the stepping in one
 * must go into the other, or centred and right-aligned text lands off its place.
 */
#include "meter/view/Figures.h"

#include "measure/picture/Theme.h"

#include <algorithm>

namespace orvello::meter::theme
{
namespace
{

float digitSlot (const juce::Font& font)
{
    float widest = 0.0f;
    for (juce::juce_wchar digit = '0'; digit <= '9'; ++digit)
        widest = std::max (widest, textBounds (font, juce::String::charToString (digit)).getWidth());
    return widest;
}

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

} // namespace

juce::Font figureFont (float height, int style)
{
    return font (height, style);
}

float figuresWidth (const juce::Font& font, juce::StringRef text)
{
    const float slot = digitSlot (font);
    float width = 0.0f;
    for (auto p = text.text; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        width += isDigit (c) ? slot : textBounds (font, juce::String::charToString (c)).getWidth();
    }
    return width;
}

void drawFigures (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                  juce::Justification justification)
{
    if (text.isEmpty() || area.isEmpty())
        return;
    const float slot = digitSlot (font);
    const float total = figuresWidth (font, text);
    // Text wider than the area is neither cut nor shrunk: centred it sticks out on both sides,
    // right-aligned it starts left of the area.
    float x = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x += (area.getWidth() - total) * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x += area.getWidth() - total;
    float baseline = area.getY() + (area.getHeight() - (font.getAscent() + font.getDescent())) * 0.5f + font.getAscent();
    if (justification.testFlags (juce::Justification::top))
        baseline = area.getY() + font.getAscent();
    else if (justification.testFlags (juce::Justification::bottom))
        baseline = area.getBottom() - font.getDescent();

    juce::GlyphArrangement glyphs;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto one = juce::String::charToString (c);
        const float own = textBounds (font, one).getWidth();
        const float width = isDigit (c) ? slot : own;
        // With a slot of 8 and a digit 5 wide, the glyph moves in by 1.5 while x still advances by
        // 8; for other characters the shift is 0.
        glyphs.addLineOfText (font, one, x + (width - own) * 0.5f, baseline);
        x += width;
    }
    glyphs.draw (g);
}

} // namespace orvello::meter::theme
