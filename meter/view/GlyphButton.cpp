/*
 * Draws small icons as vector paths scaled to a button, with a hover and pressed tint. Painting
 * the button only settles the colours and then hands over to a glyph painter that works from its
 * arguments alone, so it can draw into any rectangle. Shapes are given as shares of a centred box,
 * which keeps their proportions at every size. The speaker has a second, outlined form chosen by a
 * positive outline scale.
 */
#include "meter/view/GlyphButton.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

// JUCE measures these angles in radians clockwise from the top. Their middle is 1.5708, a quarter
// turn, so the arcs open evenly to the right, 0.85 to each side.
constexpr float arcFrom = 0.7208f;
constexpr float arcTo = 2.4208f;

void triangleLeft (juce::Path& path, float x0, float x1, float top, float bottom)
{
    path.addTriangle (x1, top, x1, bottom, x0, (top + bottom) * 0.5f);
}

void triangleRight (juce::Path& path, float x0, float x1, float top, float bottom)
{
    path.addTriangle (x0, top, x0, bottom, x1, (top + bottom) * 0.5f);
}

void addArc (juce::Path& path, float cx, float cy, float radius)
{
    // Starting a new sub-path keeps a line from being drawn between the arc and whatever the path
    // held before.
    path.addCentredArc (cx, cy, radius, radius, 0.0f, arcFrom, arcTo, true);
}

void paintOutlineSpeaker (juce::Graphics& g, juce::Rectangle<float> bounds, float scale)
{
    const float s = std::min (bounds.getWidth(), bounds.getHeight()) * scale;
    const auto box = juce::Rectangle<float> (s, s).withCentre (bounds.getCentre());
    // The shares fill the box almost exactly: the outer arc reaches 0.06 + 0.5 + 0.38 = 0.94, and
    // half the stroke adds 0.055. Below a size of about 13.6 the minimum stroke of 1.5 px takes
    // over and spills slightly past the box.
    const float x0 = box.getX() + 0.06f * s;
    const float cy = box.getCentreY();
    juce::Path path;
    path.startNewSubPath (x0, cy - 0.17f * s);
    path.lineTo (x0 + 0.2f * s, cy - 0.17f * s);
    path.lineTo (x0 + 0.48f * s, cy - 0.42f * s);
    path.lineTo (x0 + 0.48f * s, cy + 0.42f * s);
    path.lineTo (x0 + 0.2f * s, cy + 0.17f * s);
    path.lineTo (x0, cy + 0.17f * s);
    path.closeSubPath();
    addArc (path, x0 + 0.5f * s, cy, 0.2f * s);
    addArc (path, x0 + 0.5f * s, cy, 0.38f * s);
    g.strokePath (path, juce::PathStrokeType (std::max (0.11f * s, 1.5f), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
}

} // namespace

GlyphButton::GlyphButton (Glyph initial, const juce::String& text) : juce::Button (text), glyph (initial)
{
    setTooltip (text);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void GlyphButton::setGlyph (Glyph newGlyph)
{
    glyph = newGlyph;
    repaint();
}

void GlyphButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::Colour colour = ink;
    if (over || down)
    {
        g.setColour (juce::Colour (down ? 0x24ffffffu : 0x18ffffffu));
        g.fillRoundedRectangle (bounds.reduced (1.0f), 4.0f);
        colour = hoverInk;
    }
    // Applied last, so it fades whichever colour was picked above.
    if (! isEnabled())
        colour = colour.withMultipliedAlpha (0.4f);
    paintGlyph (g, glyph, bounds, colour, outlineScale);
}

void GlyphButton::paintGlyph (juce::Graphics& g, Glyph which, juce::Rectangle<float> bounds, juce::Colour colour,
                              float outlineScale)
{
    // These comparisons rely on the enum's order: toStart lowest and speaker highest, with the
    // smaller glyphs up to forward. A glyph added after speaker is not drawn until this range is
    // widened. The finite checks are needed because a NaN size does not count as empty.
    if (which < toStart || which > speaker || bounds.isEmpty() || ! std::isfinite (bounds.getWidth())
        || ! std::isfinite (bounds.getHeight()))
        return;
    g.setColour (colour);
    if (which == speaker && outlineScale > 0.0f && std::isfinite (outlineScale))
    {
        paintOutlineSpeaker (g, bounds, outlineScale);
        return;
    }

    // In bounds of 30 by 24 a play glyph is 24 * 0.42 = 10.08 high and wide, while rewind is 13.61
    // wide; the folder is 12 each way.
    const float s = std::min (bounds.getWidth(), bounds.getHeight()) * (which <= forward ? 0.42f : 0.5f);
    const bool wide = which == toStart || which == rewind || which == forward;
    const auto box = juce::Rectangle<float> (wide ? 1.35f * s : s, s).withCentre (bounds.getCentre());
    const float x = box.getX();
    const float y = box.getY();
    const float w = box.getWidth();
    const float bottom = box.getBottom();
    // Turn shares of the box into coordinates. Shares below 0 or above 1 are allowed and reach
    // past the box.
    const auto at = [&] (float share) { return x + share * w; };
    const auto down = [&] (float share) { return y + share * s; };

    juce::Path path;
    switch (which)
    {
        case toStart:
            path.addRectangle (x, y, 0.16f * w, s);
            triangleLeft (path, at (0.16f), at (0.58f), y, bottom);
            triangleLeft (path, at (0.58f), at (1.0f), y, bottom);
            break;
        case rewind:
            triangleLeft (path, at (0.0f), at (0.5f), y, bottom);
            triangleLeft (path, at (0.5f), at (1.0f), y, bottom);
            break;
        case stop:
            path.addRectangle (juce::Rectangle<float> (0.84f * s, 0.84f * s).withCentre (box.getCentre()));
            break;
        case play:
            // Set right of the box's middle because a triangle's weight lies towards its base: the
            // centroid comes to about 0.43 of the width, against 0.33 for one drawn from 0 to 1.
            triangleRight (path, at (0.12f), at (1.04f), y, bottom);
            break;
        case pause:
            path.addRectangle (at (0.08f), y, 0.34f * w, s);
            path.addRectangle (at (0.58f), y, 0.34f * w, s);
            break;
        case forward:
            triangleRight (path, at (0.0f), at (0.5f), y, bottom);
            triangleRight (path, at (0.5f), at (1.0f), y, bottom);
            break;
        case folder:
            // Body and tab overlap between 0.22 and 0.36 of the height. Filled together as one
            // path, a translucent colour is not laid twice there.
            path.addRoundedRectangle (x, down (0.22f), w, bottom - down (0.22f), 1.5f);
            path.addRoundedRectangle (x, y, 0.45f * w, 0.36f * s, 1.5f);
            break;
        case share:
            path.addRectangle (x, down (0.45f), 0.12f * w, bottom - down (0.45f));
            path.addRectangle (at (0.88f), down (0.45f), 0.12f * w, bottom - down (0.45f));
            path.addRectangle (x, bottom - 0.12f * s, w, 0.12f * s);
            path.addRectangle (at (0.44f), down (0.18f), 0.12f * w, down (0.76f) - down (0.18f));
            path.addTriangle (at (0.22f), down (0.30f), at (0.78f), down (0.30f), at (0.5f), down (-0.02f));
            break;
        case speaker:
        {
            path.addRectangle (x, down (0.33f), 0.2f * w, down (0.67f) - down (0.33f));
            path.startNewSubPath (at (0.2f), down (0.33f));
            path.lineTo (at (0.48f), down (0.08f));
            path.lineTo (at (0.48f), down (0.92f));
            path.lineTo (at (0.2f), down (0.67f));
            path.closeSubPath();
            // The arcs are open lines, and filling them directly would close each into a solid
            // segment. They are turned into stroke outlines first, so the single fill below suits
            // them too.
            juce::Path arcs;
            addArc (arcs, box.getCentreX(), box.getCentreY(), 0.2f * s);
            addArc (arcs, box.getCentreX(), box.getCentreY(), 0.38f * s);
            juce::Path outlines;
            juce::PathStrokeType (0.09f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (outlines, arcs);
            path.addPath (outlines);
            break;
        }
        default:
            return;
    }
    g.fillPath (path);
}

} // namespace orvello::meter
