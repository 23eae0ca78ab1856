/*
 * Draws a button that shows one vector glyph, with or without a framed tile behind it. pathsOf
 * describes the glyph in a 24 by 24 box as two paths, one to stroke and one to fill, and
 * paintButton fits that box into the button and draws both in the ink colour. The paths are built
 * anew at each paint, so a change of glyph, colour or size needs a repaint and nothing else.
 */
#include "appkit/IconButton.h"

namespace korvane::appkit
{

namespace
{

// The first byte is the alpha: 0x1e is 30 of 255, about 12 percent white, and 0x14 about 8
// percent. Both are laid over what is already painted, so the fill shows through.
const juce::Colour kHoverFace { 0x1effffff };
const juce::Colour kPressedFace { 0x14ffffff };

// Adds an open line to whatever the path already holds, so several calls build up one glyph. An
// outline needs closeSubPath() afterwards.
void polyline (juce::Path& path, std::initializer_list<juce::Point<float>> points)
{
    bool first = true;

    for (const auto& point : points)
    {
        if (first)
            path.startNewSubPath (point);
        else
            path.lineTo (point);

        first = false;
    }
}

// Takes the margin off all four sides and stops the size at zero: a width of 10 reduced by 6 gives
// 0, not -2.
juce::Rectangle<float> reduced (juce::Rectangle<float> bounds, float by)
{
    return { bounds.getX() + by, bounds.getY() + by, std::max (0.0f, bounds.getWidth() - 2.0f * by),
             std::max (0.0f, bounds.getHeight() - 2.0f * by) };
}

} // namespace

IconButton::IconButton (Glyph kind) : juce::Button ("icon"), glyph (kind)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

IconButton::~IconButton() = default;

IconButton::GlyphPaths IconButton::pathsOf (Glyph kind)
{
    GlyphPaths paths;
    auto& p = paths.stroked;

    switch (kind)
    {
        case trayOut:
            polyline (p, { { 5, 14 }, { 5, 21 }, { 19, 21 }, { 19, 14 } });
            polyline (p, { { 12, 16 }, { 12, 4 } });
            polyline (p, { { 8, 8 }, { 12, 4 }, { 16, 8 } });
            break;

        // Both directions give the same clockwise shape; paintButton mirrors it for
        // counterClockwise.
        case counterClockwise:
        case clockwise:
            // JUCE measures these angles in radians clockwise from the top, so the arc runs from
            // 60 to 345 degrees and leaves a gap at the upper right.
            p.addCentredArc (12.0f, 12.0f, 6.6f, 6.6f, 0.0f, 1.0471976f, 6.0213857f, true);
            // The first corner is the arrow's tip. The arc ends at about (10.3, 5.6), inside this
            // triangle, so no gap shows between line and head.
            paths.filled.addTriangle (13.479348f, 4.770787f, 8.615543f, 9.801034f, 6.752044f, 2.846370f);
            break;

        case cog:
        {
            auto& f = paths.filled;

            // Sixteen corners 22.5 degrees apart alternate between radius 10.5 and 8, which makes
            // eight teeth. Corner 0 is at (22.5, 12) and corner 1 at about (19.4, 15.1).
            for (int i = 0; i < 16; ++i)
            {
                const float angle = juce::MathConstants<float>::pi * static_cast<float> (i) / 8.0f;
                const float radius = i % 2 == 0 ? 10.5f : 8.0f;
                const juce::Point<float> corner (12.0f + radius * std::cos (angle), 12.0f + radius * std::sin (angle));

                if (i == 0)
                    f.startNewSubPath (corner);
                else
                    f.lineTo (corner);
            }

            f.closeSubPath();
            f.addEllipse (8.3f, 8.3f, 7.4f, 7.4f);
            // With even-odd filling the inner circle becomes a hole, whichever way the two
            // outlines run.
            f.setUsingNonZeroWinding (false);
            break;
        }

        case bin:
            polyline (p, { { 4, 7 }, { 20, 7 } });
            polyline (p, { { 9.5f, 7 }, { 9.5f, 4.5f }, { 14.5f, 4.5f }, { 14.5f, 7 } });
            polyline (p, { { 6.5f, 7 }, { 7.6f, 21 }, { 16.4f, 21 }, { 17.5f, 7 } });
            polyline (p, { { 10, 10 }, { 10, 18 } });
            polyline (p, { { 12, 10 }, { 12, 18 } });
            polyline (p, { { 14, 10 }, { 14, 18 } });
            break;

        case disk:
        case diskPlus:
            polyline (p, { { 4, 4 }, { 15, 4 }, { 20, 9 }, { 20, 20 }, { 4, 20 } });
            // Closes the sub-path begun last, so it must come before the next polyline. It draws
            // the left side, from (4, 20) back to (4, 4).
            p.closeSubPath();
            polyline (p, { { 8, 4 }, { 8, 8.5f }, { 14, 8.5f }, { 14, 4 } });

            if (kind == disk)
            {
                polyline (p, { { 7, 20 }, { 7, 13 }, { 17, 13 }, { 17, 20 } });
            }
            else
            {
                polyline (p, { { 12, 12.5f }, { 12, 18.5f } });
                polyline (p, { { 9, 15.5f }, { 15, 15.5f } });
            }
            break;

        case enterFullScreen:
            polyline (p, { { 4, 8.5f }, { 4, 4 }, { 8.5f, 4 } });
            polyline (p, { { 4, 15.5f }, { 4, 20 }, { 8.5f, 20 } });
            polyline (p, { { 20, 8.5f }, { 20, 4 }, { 15.5f, 4 } });
            polyline (p, { { 20, 15.5f }, { 20, 20 }, { 15.5f, 20 } });
            break;

        case leaveFullScreen:
            polyline (p, { { 8.5f, 4 }, { 8.5f, 8.5f }, { 4, 8.5f } });
            polyline (p, { { 8.5f, 20 }, { 8.5f, 15.5f }, { 4, 15.5f } });
            polyline (p, { { 15.5f, 4 }, { 15.5f, 8.5f }, { 20, 8.5f } });
            polyline (p, { { 15.5f, 20 }, { 15.5f, 15.5f }, { 20, 15.5f } });
            break;

        // Sharing the default branch means that a value outside the enum still draws a glyph
        // instead of nothing.
        case trayIn:
        default:
            polyline (p, { { 5, 14 }, { 5, 21 }, { 19, 21 }, { 19, 14 } });
            polyline (p, { { 12, 4 }, { 12, 16 } });
            polyline (p, { { 8, 12 }, { 12, 16 }, { 16, 12 } });
            break;
    }

    return paths;
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const float smaller = std::min (bounds.getWidth(), bounds.getHeight());
    float margin = 0.0f;

    if (framed)
    {
        // The half pixel puts the middle of the 1 pixel border on a pixel's centre, so the line
        // stays sharp and inside the button.
        const auto tile = reduced (bounds, 0.5f);
        g.setColour (fill);
        g.fillRoundedRectangle (tile, 4.0f);

        if (highlighted || down)
        {
            g.setColour (highlighted ? kHoverFace : kPressedFace);
            g.fillRoundedRectangle (tile, 4.0f);
        }

        g.setColour (ink.withAlpha (isEnabled() ? 0.85f : 0.4f));
        g.drawRoundedRectangle (tile, 4.0f, 1.0f);
        // The margin follows the smaller side: a framed 100 by 50 button gets 14, which leaves 72
        // by 22, and the glyph is scaled to 22 and centred.
        margin = 0.28f * smaller;
    }
    else
    {
        if (highlighted || down)
        {
            g.setColour (highlighted ? kHoverFace : kPressedFace);
            g.fillRoundedRectangle (reduced (bounds, 1.0f), 4.0f);
        }

        margin = 0.2f * smaller;
    }

    const auto area = reduced (bounds, margin);
    auto transform = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                         .getTransformToFit ({ 0.0f, 0.0f, 24.0f, 24.0f }, area);

    // Turns x into 24 - x inside the glyph's own box, before the fit. Mirroring after the fit
    // would move the glyph out of its area.
    if (glyph == counterClockwise)
        transform = juce::AffineTransform::scale (-1.0f, 1.0f).translated (24.0f, 0.0f).followedBy (transform);

    // The disabled state is tested first, so a disabled button stays faint under the mouse. The
    // factor scales the ink's own alpha, while the border above replaces it.
    const float factor = ! isEnabled() ? 0.35f : (highlighted ? 1.0f : 0.82f);
    g.setColour (ink.withMultipliedAlpha (factor));

    const auto paths = pathsOf (glyph);

    // JUCE moves the points before it strokes them, so the line stays 2 units wide at any button
    // size.
    if (! paths.stroked.isEmpty())
        g.strokePath (paths.stroked,
                      juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), transform);

    if (! paths.filled.isEmpty())
        g.fillPath (paths.filled, transform);
}

} // namespace korvane::appkit
