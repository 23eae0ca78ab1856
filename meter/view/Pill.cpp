/*
 * Draws and measures a clickable pill with words, a glyph and a caret in an outlined or a flat
 * look. The setters store state and ask for a repaint; paint() then picks one of two painters by
 * the flat flag. Both painters place the glyph first, cut its room from the content area and give
 * the rest to drawWords(). preferredWidth() mirrors their insets and gaps, so a change to the
 * spacing in a painter has to be repeated there.
 */
#include "meter/view/Pill.h"

#include "measure/picture/Theme.h"
#include "meter/view/Caret.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{

Pill::Pill (const juce::String& label, juce::Colour colour, Glyph initial) : text (label), ink (colour), glyph (initial)
{
}

void Pill::setText (const juce::String& newText)
{
    if (newText == text)
        return;
    text = newText;
    repaint();
}

void Pill::setInk (juce::Colour newInk)
{
    ink = newInk;
    repaint();
}

void Pill::setGlyph (Glyph newGlyph)
{
    glyph = newGlyph;
    repaint();
}

void Pill::setOn (bool lit)
{
    on = lit;
    repaint();
}

void Pill::setCaret (bool shown)
{
    caret = shown;
    repaint();
}

void Pill::setGlyphFirst (bool first)
{
    glyphFirst = first;
    repaint();
}

void Pill::setGlyphScale (float scale)
{
    glyphScale = scale;
    repaint();
}

void Pill::setFlat (bool isFlat)
{
    flat = isFlat;
    // Replaces a scale set earlier, so a custom scale has to be set after the look is chosen.
    glyphScale = isFlat ? 0.62f : 0.55f;
    repaint();
}

juce::Font Pill::font()
{
    return theme::font (14.5f, juce::Font::plain);
}

int Pill::preferredWidth (int height) const
{
    const auto h = static_cast<float> (height);
    const bool hasGlyph = glyph != none;
    const auto f = font();
    // The caret's own measure already includes the words in front of it.
    const float words = caret ? caret::widthAfter (f, text, 2) : theme::textBounds (f, text).getWidth();
    if (flat)
    {
        // Without words the flat pill is a square for the glyph, widened by the caret if there is
        // one.
        if (text.isEmpty())
            return caret ? height + static_cast<int> (std::ceil (caret::width (f))) : height;
        // The 16 is the 8 px inset paintFlat() leaves at either side. With 60 px of words, a
        // glyph, scale 0.62 and height 28: 60 + 17.36 + 6 rounds up to 84, giving 100.
        return static_cast<int> (std::ceil (words + (hasGlyph ? glyphScale * h + 6.0f : 0.0f))) + 16;
    }
    // The 30 is paintOutlined()'s 1 px and 14 px insets on both sides. With 60 px of words and a
    // glyph at height 28: 60 + 15.4 + 8 rounds up to 84, giving 114.
    if (text.isNotEmpty())
        return static_cast<int> (std::ceil (words + (hasGlyph ? 0.55f * h + 8.0f : 0.0f))) + 30;
    return static_cast<int> (std::ceil (hasGlyph ? 0.55f * h : 0.0f)) + height - static_cast<int> (std::round (0.55f * h));
}

void Pill::drawHover (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (0x18ffffffu));
    g.fillRoundedRectangle (area.reduced (1.0f), 4.0f);
}

void Pill::drawWords (juce::Graphics& g, juce::Rectangle<float> area, juce::Justification justification)
{
    g.setFont (font());
    if (caret)
        caret::drawWithWords (g, text, 2, area, justification, false);
    else if (text.isNotEmpty())
        g.drawText (text, area, justification, false);
}

void Pill::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    if (flat)
        paintFlat (g);
    else
        paintOutlined (g);
}

void Pill::paintOutlined (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced (1.0f);
    if (b.isEmpty())
        return;
    // Half the height makes the ends full semicircles.
    const float radius = b.getHeight() / 2.0f;
    const bool enabled = isEnabled();
    const bool hovered = hover && enabled;

    g.setColour (on ? ink.withAlpha (0.28f) : hovered ? theme::kRaised.brighter (0.15f) : theme::kRaised);
    g.fillRoundedRectangle (b, radius);
    g.setColour (enabled ? ink.withAlpha (on || hovered ? 1.0f : 0.8f) : theme::kMuted.withAlpha (0.35f));
    g.drawRoundedRectangle (b.reduced (0.5f), radius, 1.5f);

    const juce::Colour words = enabled ? (on || hovered ? juce::Colours::white : theme::kText) : theme::kMuted.withAlpha (0.5f);
    const bool hasText = text.isNotEmpty();
    auto content = hasText ? b.reduced (14.0f, 0.0f) : b;
    const float side = glyphScale * b.getHeight();
    if (glyph != none)
    {
        if (! hasText)
        {
            drawGlyph (g, glyph, juce::Rectangle<float> (side, side).withCentre (b.getCentre()), words);
        }
        else
        {
            // The glyph's share is capped at the room left, so a very narrow pill does not push
            // the content area below zero width.
            const float taken = std::min (side, std::max (content.getWidth(), 0.0f));
            const float left = glyphFirst ? content.getX() : content.getRight() - taken;
            drawGlyph (g, glyph, juce::Rectangle<float> (left, b.getCentreY() - side / 2.0f, taken, side), words);
            content = glyphFirst ? content.withTrimmedLeft (taken + 6.0f) : content.withTrimmedRight (taken + 8.0f);
        }
    }
    if (! hasText && ! caret)
        return;
    // Set again because drawGlyph() leaves its own colour in the graphics context.
    g.setColour (words);
    // With the glyph behind the words, the words are left-aligned and any spare width falls
    // between the two.
    const bool centred = glyph == none || glyphFirst;
    drawWords (g, content, centred ? juce::Justification::centred : juce::Justification::centredLeft);
}

void Pill::paintFlat (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const bool enabled = isEnabled();
    const bool hovered = hover && enabled;
    // A lit pill shows hover as a stronger tint of its ink in place of the plain highlight; a
    // disabled one gets neither.
    if (enabled && on)
    {
        g.setColour (ink.withAlpha (hovered ? 0.3f : 0.2f));
        g.fillRoundedRectangle (b.reduced (1.0f), 4.0f);
    }
    else if (hovered)
    {
        drawHover (g, b);
    }
    const juce::Colour words = enabled ? (hovered ? juce::Colours::white : theme::kText) : theme::kMuted.withAlpha (0.5f);
    // In the flat look the ink marks the lit state on the glyph, while the words keep their normal
    // colour.
    const juce::Colour glyphInk = on && enabled ? ink : words;
    const float side = glyphScale * b.getHeight();

    if (text.isEmpty())
    {
        if (! caret)
        {
            if (glyph != none)
                drawGlyph (g, glyph, juce::Rectangle<float> (side, side).withCentre (b.getCentre()), glyphInk);
            return;
        }
        // The glyph is centred in a square at the left and the caret follows, starting 3 px inside
        // the square's right edge: in a 40 by 24 pill the square is 24 wide and the caret's area
        // starts at 21.
        const float edge = std::min (b.getWidth(), b.getHeight());
        const juce::Rectangle<float> square (b.getX(), b.getY(), edge, edge);
        if (glyph != none)
            drawGlyph (g, glyph, juce::Rectangle<float> (side, side).withCentre (square.getCentre()), glyphInk);
        g.setColour (words);
        g.setFont (font());
        caret::drawWithWords (g, {}, 0, b.withLeft (square.getRight() - 3.0f), juce::Justification::centredLeft, false);
        return;
    }

    auto content = b.reduced (8.0f, 0.0f);
    if (glyph != none)
    {
        // The slot is the width taken from the words. The glyph is centred on it at its full side
        // length.
        const float slot = std::min (side, std::max (content.getWidth(), 0.0f));
        const float left = glyphFirst ? content.getX() : content.getRight() - slot;
        const juce::Rectangle<float> slotArea (left, b.getY(), slot, b.getHeight());
        drawGlyph (g, glyph, juce::Rectangle<float> (side, side).withCentre (slotArea.getCentre()), glyphInk);
        content = glyphFirst ? content.withTrimmedLeft (slot + 6.0f) : content.withTrimmedRight (slot + 6.0f);
    }
    g.setColour (words);
    drawWords (g, content, juce::Justification::centredLeft);
}

void Pill::mouseUp (const juce::MouseEvent& e)
{
    // A disabled pill ignores the click, and so does a release after a drag.
    if (isEnabled() && e.mouseWasClicked() && onClick)
        onClick();
}

void Pill::mouseEnter (const juce::MouseEvent&)
{
    // Recorded even while disabled; the painters combine it with the enabled state.
    hover = true;
    repaint();
}

void Pill::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

} // namespace orvello::meter
