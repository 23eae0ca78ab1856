/*
 * Draws the pill's glyph set as vector shapes scaled to whatever area is given. Pill::drawGlyph()
 * sets the colour, rejects unusable input and derives a stroke width, then draws the shape in its
 * switch or through a helper. Values without a case of their own go on to drawServiceGlyph(),
 * which works in a centred square and relies on the colour already set. Coordinates are shares of
 * the area, with y growing downwards. Cut-outs are made by even-odd filling, so the background
 * shows through them.
 */
#include "meter/view/Pill.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

constexpr float arcFrom = 0.7208f;
constexpr float arcTo = 2.4208f;

// The rounded ends reach half the width beyond the path's end points, so a line drawn to the edge
// of an area extends slightly past it.
juce::PathStrokeType roundStroke (float width)
{
    return {width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}

// Rounds halves away from zero.
float roundAway (float v)
{
    return std::round (v);
}

// One extent snapped to whole device pixels: the wanted length around a centre, in device pixels.
std::pair<float, float> snapped (float centre, float wanted)
{
    // Returns start and length. Centre 10 and wanted 6.4 give length 6 from 7 to 13, which needs
    // no correction.
    float length = std::max (roundAway (wanted), 1.0f);
    const float unrounded = centre - length / 2.0f;
    float start = roundAway (unrounded);
    // The rounded start misses the centre by more than a quarter pixel, so the length changes by
    // one pixel, towards the side of the wanted value, to switch between odd and even. Centre 10.5
    // and wanted 6.4: length 6 would start at 7.5, so it becomes 7 and starts at 7, centred
    // exactly. Wanted 5.8 becomes 5 and starts at 8.
    if (std::abs (unrounded - start) > 0.25f)
    {
        length = length < wanted ? length + 1.0f : std::max (length - 1.0f, 1.0f);
        start = roundAway (centre - length / 2.0f);
    }
    return {start, length};
}

void drawEqualBars (juce::Graphics& g, juce::Rectangle<float> r)
{
    // The bars are laid out in device pixels and converted back by p, the size of one device pixel
    // in drawing units. The lower limit keeps that division finite.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.01f);
    const float p = 1.0f / scale;
    const auto [left, width] = snapped (r.getCentreX() * scale, 0.8f * r.getWidth() * scale);
    const auto [top, span] = snapped (r.getCentreY() * scale, 0.7f * r.getHeight() * scale);
    float thickness = std::max (roundAway (0.22f * r.getHeight() * scale) * p, p);
    // Thins the bars by one device pixel when the gap between them would be clearly narrower than
    // a bar. At scale 1, an area 7 px high centred at y 4 gets span 4 and thickness 2, which
    // leaves no gap; thickness 1 leaves a gap of 2.
    if (span * p - 2.0f * thickness < thickness - p)
        thickness = std::max (thickness - p, p);
    const float x = left * p;
    const float w = width * p;
    g.fillRoundedRectangle (x, top * p, w, thickness, 0.18f * thickness);
    g.fillRoundedRectangle (x, (top + span) * p - thickness, w, thickness, 0.18f * thickness);
}

const juce::Path& gearPath()
{
    // Built once, on first use, in a 24 by 24 unit box centred on 12, 12. The caller scales it
    // through a transform, so the shared path is never altered.
    static const juce::Path gear = [] {
        juce::Path path;
        const float c = 12.0f;
        const float body = 7.6f;
        const float outer = 10.07f;
        const float baseHalf = 3.94f / 2.0f;
        const float outerHalf = 3.2f / 2.0f;
        // Half the angle a tooth covers at its foot: asin(1.97 / 7.6) is about 15 degrees. Of the
        // 45 degrees per tooth, about 30 belong to the tooth and 15 to the arc after it.
        const float baseAngle = std::asin (baseHalf / body);
        // Goes out along the angle by the radius, then sideways at a right angle to it, positive
        // being clockwise. For angle 0, radius 10.07 and sideways 1.6 this gives 13.6, 1.93, the
        // right corner of the top tooth.
        const auto at = [&] (float angle, float radius, float sideways) {
            // Clockwise from twelve o'clock, as the framework's arcs.
            const float sx = std::sin (angle);
            const float cy = -std::cos (angle);
            return juce::Point<float> (c + radius * sx + sideways * -cy, c + radius * cy + sideways * sx);
        };
        for (int tooth = 0; tooth < 8; ++tooth)
        {
            const float angle = static_cast<float> (tooth) * juce::MathConstants<float>::pi / 4.0f;
            const auto baseLeft = at (angle - baseAngle, body, 0.0f);
            if (tooth == 0)
                path.startNewSubPath (baseLeft);
            else
                path.lineTo (baseLeft);
            path.lineTo (at (angle, outer, -outerHalf));
            path.lineTo (at (angle, outer, outerHalf));
            path.lineTo (at (angle + baseAngle, body, 0.0f));
            // Passing false continues the current outline. The arc ends where the next tooth
            // starts, and the eighth one arrives back at the first point.
            path.addCentredArc (c, c, body, body, 0.0f, angle + baseAngle,
                                angle + juce::MathConstants<float>::pi / 4.0f - baseAngle, false);
        }
        path.closeSubPath();
        // A separate closed outline for the hub; since the path is stroked, it appears as a ring.
        path.addEllipse (c - 3.1f, c - 3.1f, 6.2f, 6.2f);
        return path;
    }();
    return gear;
}

// The height comes from the width and ignores the area's own height. A quadratic curve reaches
// half way to its control point, so at width 20 the controls lie 11.4 from the middle and the lids
// 5.7, an opening 11.4 high.
juce::Path almond (juce::Rectangle<float> r)
{
    juce::Path path;
    const float cy = r.getCentreY();
    path.startNewSubPath (r.getX(), cy);
    path.quadraticTo (r.getCentreX(), cy - 0.57f * r.getWidth(), r.getRight(), cy);
    path.quadraticTo (r.getCentreX(), cy + 0.57f * r.getWidth(), r.getX(), cy);
    path.closeSubPath();
    return path;
}

juce::Path zigzag (juce::Rectangle<float> r)
{
    // Shares of the height measured from the top, so 1.0 is the lowest point. Nine points make
    // eight equal steps, 2 px each at width 16, and the line begins and ends at mid height.
    static constexpr float heights[] = {0.5f, 0.325f, 0.8f, 0.025f, 1.0f, 0.1f, 0.775f, 0.35f, 0.5f};
    juce::Path path;
    for (int i = 0; i < 9; ++i)
    {
        const juce::Point<float> point (r.getX() + r.getWidth() * static_cast<float> (i) / 8.0f,
                                        r.getY() + heights[i] * r.getHeight());
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    return path;
}

void addPadLines (juce::Path& lines, juce::Rectangle<float> pad, float thick)
{
    // Each share places the middle of a line, hence the half thickness subtracted below. The last
    // line is shorter, like the end of a paragraph.
    static constexpr float lineAt[] = {0.36f, 0.56f, 0.76f};
    static constexpr float lineLength[] = {0.56f, 0.56f, 0.34f};
    for (int i = 0; i < 3; ++i)
        lines.addRoundedRectangle (pad.getX() + 0.22f * pad.getWidth(), pad.getY() + lineAt[i] * pad.getHeight() - thick / 2.0f,
                                   lineLength[i] * pad.getWidth(), thick, thick / 2.0f);
}

void drawNotes (juce::Graphics& g, juce::Rectangle<float> r, float sw, bool filled)
{
    const float thick = 0.75f * sw;
    // The pad starts 0.14 of the height down to leave room for the tabs, which straddle its top
    // edge and rise 0.13 above it.
    const juce::Rectangle<float> pad (r.getX() + 0.12f * r.getWidth(), r.getY() + 0.14f * r.getHeight(), 0.76f * r.getWidth(),
                                      0.86f * r.getHeight());
    juce::Path lines;
    addPadLines (lines, pad, thick);
    if (filled)
    {
        juce::Path body;
        body.addRoundedRectangle (pad, 2.0f);
        body.addPath (lines);
        // Even-odd filling turns the lines into holes in the pad. With the default winding they
        // would merge into it and vanish.
        body.setUsingNonZeroWinding (false);
        g.fillPath (body);
    }
    else
    {
        juce::Path outline;
        // Inset by half the thickness so that the outline's outer edge matches the filled
        // variant's.
        outline.addRoundedRectangle (pad.reduced (thick / 2.0f), 2.0f);
        g.strokePath (outline, juce::PathStrokeType (thick));
        g.fillPath (lines);
    }
    // Ring tabs on the top edge.
    const float tabHeight = 0.26f * r.getHeight();
    for (const float share : {0.25f, 0.5f, 0.75f})
    {
        const float cx = pad.getX() + share * pad.getWidth();
        g.fillRoundedRectangle (cx - thick / 2.0f, pad.getY() - tabHeight / 2.0f, thick, tabHeight, thick / 2.0f);
    }
}

} // namespace

// The colour is set before the checks, so the context's colour changes even when nothing is drawn.
// Callers have to set their own colour before drawing further.
void Pill::drawGlyph (juce::Graphics& g, Glyph glyph, juce::Rectangle<float> r, juce::Colour colour)
{
    g.setColour (colour);
    // Rejects values outside the enumeration's drawable range as well as empty or non-finite
    // areas, so the cases below can divide and scale without checking again.
    if (glyph <= none || glyph > deezer || r.isEmpty() || ! std::isfinite (r.getWidth()) || ! std::isfinite (r.getHeight())
        || ! std::isfinite (r.getX()) || ! std::isfinite (r.getY()))
        return;
    const float x = r.getX();
    const float y = r.getY();
    const float w = r.getWidth();
    const float h = r.getHeight();
    const float cx = r.getCentreX();
    const float cy = r.getCentreY();
    // Strokes follow the width but do not drop below 1.5: width 20 gives 2.2, while width 10 would
    // give 1.1 and is raised to 1.5.
    const float sw = std::max (0.11f * w, 1.5f);
    const auto X = [&] (float share) { return x + share * w; };
    const auto Y = [&] (float share) { return y + share * h; };

    switch (glyph)
    {
        case minus:
            g.fillRect (x, cy - sw / 2.0f, w, sw);
            break;
        case plus:
            g.fillRect (x, cy - sw / 2.0f, w, sw);
            g.fillRect (cx - sw / 2.0f, y, sw, h);
            break;
        case leftRight:
        {
            // Shaft and both heads share one path, so a translucent colour is laid down once where
            // they meet.
            juce::Path path;
            path.startNewSubPath (x, cy);
            path.lineTo (x + w, cy);
            path.startNewSubPath (X (0.3f), cy - 0.28f * h);
            path.lineTo (x, cy);
            path.lineTo (X (0.3f), cy + 0.28f * h);
            path.startNewSubPath (X (0.7f), cy - 0.28f * h);
            path.lineTo (x + w, cy);
            path.lineTo (X (0.7f), cy + 0.28f * h);
            g.strokePath (path, roundStroke (sw));
            break;
        }
        case equal:
            drawEqualBars (g, r);
            break;
        case sidePanel:
        {
            juce::Path outline;
            outline.addRoundedRectangle (r.reduced (sw / 2.0f), 2.5f);
            g.strokePath (outline, roundStroke (sw));
            // The divider begins and ends at the inner edge of the outline, so the two do not
            // overlap there under a translucent colour.
            g.fillRect (X (0.62f) - sw / 2.0f, y + sw, sw, h - 2.0f * sw);
            break;
        }
        case more:
            // The dots stand one above another, each 1.6 strokes wide. In a 20 by 20 area they are
            // 3.52 wide and 6.4 apart.
            for (const float offset : {-0.32f, 0.0f, 0.32f})
                g.fillEllipse (juce::Rectangle<float> (1.6f * sw, 1.6f * sw).withCentre ({cx, cy + offset * h}));
            break;
        case download:
        {
            juce::Path path;
            path.startNewSubPath (cx, y);
            // The shaft stops just short of the arrow tip at 0.78; the rounded stroke ends close
            // the difference.
            path.lineTo (cx, Y (0.75f));
            path.startNewSubPath (cx - 0.3f * w, Y (0.48f));
            path.lineTo (cx, Y (0.78f));
            path.lineTo (cx + 0.3f * w, Y (0.48f));
            g.strokePath (path, roundStroke (sw));
            g.fillRect (X (0.12f), y + h - sw, 0.76f * w, sw);
            break;
        }
        case copy:
        {
            juce::Path path;
            path.addRoundedRectangle (X (0.3f), y, 0.7f * w, 0.7f * h, 2.0f);
            path.addRoundedRectangle (x, Y (0.3f), 0.7f * w, 0.7f * h, 2.0f);
            g.strokePath (path, roundStroke (sw));
            break;
        }
        case gear:
        {
            // The smaller side decides the scale, so the gear stays round in an oblong area. The
            // transform places the path's points but does not thicken the stroke, which is why the
            // width is multiplied by the scale too: a side of 18 gives 0.75 and a stroke of 1.425.
            const float k = std::min (w, h) / 24.0f;
            const auto placed = juce::AffineTransform::scale (k).translated (cx - 12.0f * k, cy - 12.0f * k);
            g.strokePath (gearPath(), juce::PathStrokeType (1.9f * k, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded),
                          placed);
            break;
        }
        case eye:
            g.strokePath (almond (r), roundStroke (1.4f));
            // Sized by the width, as the lids are: at width 20 the pupil is 7.44 across in an
            // opening of 11.4.
            g.fillEllipse (juce::Rectangle<float> (0.372f * w, 0.372f * w).withCentre (r.getCentre()));
            break;
        case eyeHidden:
        {
            // Replaces the colour set at the top with one at 45 percent of its opacity. Lids and
            // strike line are then stroked as one path, so their crossings do not come out darker.
            g.setColour (colour.withMultipliedAlpha (0.45f));
            juce::Path path = almond (r);
            path.startNewSubPath (x + 1.0f, y + 0.8f * h + 1.5f);
            path.lineTo (x + w - 1.0f, y + 0.2f * h - 1.5f);
            g.strokePath (path, roundStroke (1.4f));
            break;
        }
        case squeeze:
        {
            const float thick = 0.8f * sw;
            for (const float share : {0.33f, 0.5f, 0.67f})
                g.fillRoundedRectangle (X (0.12f), Y (share) - thick / 2.0f, 0.76f * w, thick, thick / 2.0f);
            juce::Path arrows;
            // The triangles point inwards from the top and bottom edges, with their tips at 0.2
            // and 0.8, clear of the bars between 0.33 and 0.67.
            arrows.addTriangle (X (0.34f), y, X (0.66f), y, cx, Y (0.2f));
            arrows.addTriangle (X (0.34f), y + h, X (0.66f), y + h, cx, Y (0.8f));
            g.fillPath (arrows);
            break;
        }
        case twoBlocks:
        {
            juce::Path path;
            // At height 20 either block is 7.6 high: one runs from 0.5 to 8.1, the other from 11.9
            // to 19.5, leaving 3.8 between their outlines.
            const float tall = 0.43f * h - 1.0f;
            path.addRoundedRectangle (x + 1.0f, y + 0.5f, w - 2.0f, tall, 2.0f);
            path.addRoundedRectangle (x + 1.0f, y + h - 0.5f - tall, w - 2.0f, tall, 2.0f);
            g.strokePath (path, roundStroke (0.8f * sw));
            break;
        }
        case wave:
            g.strokePath (zigzag (r), roundStroke (1.4f));
            break;
        case waveHidden:
        {
            g.setColour (colour.withMultipliedAlpha (0.45f));
            juce::Path path = zigzag (r);
            // The strike line starts and ends 1 px beyond the area's corners, and joins the wave
            // in one path for an even tint.
            path.startNewSubPath (x, y + h + 1.0f);
            path.lineTo (x + w, y - 1.0f);
            g.strokePath (path, roundStroke (1.4f));
            break;
        }
        case play:
        {
            // The width comes from the height, so the triangle keeps its proportions in any area.
            const float wide = 0.88f * h;
            // A triangle's weight lies towards its flat side, so it is moved right to look
            // centred. At height 20 it is 17.6 wide and shifted by 1.76, running from 7.04 left of
            // the centre to 10.56 right of it.
            const float left = cx - wide / 2.0f + 0.088f * h;
            juce::Path path;
            path.addTriangle (left, y, left, y + h, left + wide, cy);
            g.fillPath (path);
            // The curved stroke on top of the fill rounds the corners and enlarges the triangle by
            // 0.3 of the stroke width on every side.
            g.strokePath (path, juce::PathStrokeType (0.6f * sw, juce::PathStrokeType::curved));
            break;
        }
        case pause:
            // The bars cover 0.08 to 0.38 and 0.62 to 0.92, mirror images with a gap of 0.24.
            g.fillRoundedRectangle (X (0.08f), y, 0.3f * w, h, 0.075f * w);
            g.fillRoundedRectangle (X (0.62f), y, 0.3f * w, h, 0.075f * w);
            break;
        case notes:
            drawNotes (g, r, sw, false);
            break;
        case notesFilled:
            drawNotes (g, r, sw, true);
            break;
        case close:
        {
            // One path for both diagonals, so their crossing is not painted twice in a translucent
            // colour.
            juce::Path path;
            path.startNewSubPath (x, y);
            path.lineTo (x + w, y + h);
            path.startNewSubPath (x + w, y);
            path.lineTo (x, y + h);
            g.strokePath (path, roundStroke (sw));
            break;
        }
        case trash:
        {
            const float top = y + sw / 2.0f;
            const float bottom = y + h - sw / 2.0f;
            // Shares here run between the centres of the topmost and lowest strokes, which keeps
            // the full stroke inside the area. At 20 by 20 that is 1.1 to 18.9, so the lid at 0.2
            // lies at 4.66.
            const auto V = [&] (float share) { return top + share * (bottom - top); };
            juce::Path path;
            path.startNewSubPath (X (0.06f), V (0.2f));
            path.lineTo (X (0.94f), V (0.2f));
            path.startNewSubPath (X (0.35f), V (0.2f));
            path.lineTo (X (0.35f), top);
            path.lineTo (X (0.65f), top);
            path.lineTo (X (0.65f), V (0.2f));
            path.startNewSubPath (X (0.18f), V (0.2f));
            path.lineTo (X (0.25f), bottom);
            path.lineTo (X (0.75f), bottom);
            path.lineTo (X (0.82f), V (0.2f));
            path.startNewSubPath (X (0.4f), V (0.42f));
            path.lineTo (X (0.4f), V (0.8f));
            path.startNewSubPath (X (0.6f), V (0.42f));
            path.lineTo (X (0.6f), V (0.8f));
            g.strokePath (path, roundStroke (sw));
            break;
        }
        case document:
        {
            const float top = y + sw / 2.0f;
            const float bottom = y + h - sw / 2.0f;
            // Uses the width although it is a height: the fold is also 0.3 of the width across, so
            // its diagonal stays at 45 degrees.
            const float fold = top + 0.3f * w;
            juce::Path path;
            path.startNewSubPath (X (0.16f), top);
            path.lineTo (X (0.54f), top);
            path.lineTo (X (0.84f), fold);
            path.lineTo (X (0.84f), bottom);
            path.lineTo (X (0.16f), bottom);
            path.closeSubPath();
            path.startNewSubPath (X (0.54f), top);
            path.lineTo (X (0.54f), fold);
            path.lineTo (X (0.84f), fold);
            g.strokePath (path, roundStroke (sw));
            break;
        }
        case notEqual:
        {
            drawEqualBars (g, r);
            juce::Path slash;
            slash.startNewSubPath (X (0.33f), Y (0.9f));
            slash.lineTo (X (0.67f), Y (0.1f));
            // Wider than the normal stroke so that it stands out against the solid bars.
            g.strokePath (slash, roundStroke (1.6f * sw));
            break;
        }
        // After the range check, what arrives here is spotify to deezer. A new glyph placed before
        // deezer without its own case would also land here and draw nothing.
        default:
            // A mark is drawn in the square centred in the rectangle; its strokes follow that square.
            drawServiceGlyph (g, glyph, r, std::max (0.11f * std::min (w, h), 1.5f));
            break;
    }
}

// Can be called on its own, so it checks its input again and leaves the colour to the caller. The
// stroke argument affects the youTubeMusic ring and the amazonMusic curve; the other marks are
// filled shapes sized by the square alone.
void drawServiceGlyph (juce::Graphics& g, Pill::Glyph glyph, juce::Rectangle<float> area, float stroke)
{
    const float s = std::min (area.getWidth(), area.getHeight());
    // Written as a negated comparison so that a side that is not a number is refused along with
    // zero and negative ones.
    if (! (s > 0.0f) || ! std::isfinite (s) || ! std::isfinite (stroke))
        return;
    const auto square = juce::Rectangle<float> (s, s).withCentre (area.getCentre());
    const auto P = [&] (float a, float b) { return juce::Point<float> (square.getX() + a * s, square.getY() + b * s); };

    switch (glyph)
    {
        case Pill::spotify:
        {
            juce::Path mark;
            mark.addEllipse (square);
            struct Band
            {
                float x0, y0, cx, cy, x1, y1, thick;
            };
            for (const Band& b : {Band {0.2f, 0.425f, 0.5f, 0.275f, 0.8f, 0.425f, 0.105f},
                                  Band {0.245f, 0.59f, 0.5f, 0.47f, 0.755f, 0.59f, 0.088f},
                                  Band {0.295f, 0.75f, 0.5f, 0.65f, 0.705f, 0.75f, 0.075f}})
            {
                juce::Path curve;
                curve.startNewSubPath (P (b.x0, b.y0));
                curve.quadraticTo (P (b.cx, b.cy), P (b.x1, b.y1));
                juce::Path band;
                // Turns the curve into a filled outline, because a hole needs an area and not a
                // line. The three bands keep clear of one another; under even-odd filling an
                // overlap between them would be filled in again.
                roundStroke (b.thick * s).createStrokedPath (band, curve);
                mark.addPath (band);
            }
            mark.setUsingNonZeroWinding (false);
            g.fillPath (mark);
            break;
        }
        case Pill::appleMusic:
        {
            juce::Path mark;
            for (const auto centre : {P (0.24f, 0.8f), P (0.74f, 0.7f)})
            {
                juce::Path head;
                // Built around the origin because the rotation turns about the origin; the move to
                // the final centre has to come after it. The negative angle, about 24 degrees,
                // lifts the right end.
                head.addEllipse (-0.17f * s, -0.12f * s, 0.34f * s, 0.24f * s);
                head.applyTransform (juce::AffineTransform::rotation (-0.42f).translated (centre));
                mark.addPath (head);
            }
            mark.addRectangle (juce::Rectangle<float> (P (0.295f, 0.18f), P (0.395f, 0.8f)));
            mark.addRectangle (juce::Rectangle<float> (P (0.795f, 0.08f), P (0.895f, 0.7f)));
            juce::Path beam;
            beam.startNewSubPath (P (0.345f, 0.15f));
            beam.lineTo (P (0.945f, 0.03f));
            beam.lineTo (P (0.945f, 0.21f));
            beam.lineTo (P (0.345f, 0.33f));
            beam.closeSubPath();
            // Heads, stems and beam overlap on purpose. The path keeps its default non-zero
            // winding so that they fuse into one shape; even-odd filling would open holes at the
            // joints.
            mark.addPath (beam);
            g.fillPath (mark);
            break;
        }
        case Pill::youTube:
        {
            juce::Path mark;
            mark.addRoundedRectangle (juce::Rectangle<float> (P (0.0f, 0.15f), P (1.0f, 0.85f)), 0.182f * s);
            mark.addTriangle (P (0.4014f, 0.33f), P (0.4014f, 0.67f), P (0.6972f, 0.5f));
            // Makes the triangle a hole in the rounded plate, so the background forms the play
            // sign.
            mark.setUsingNonZeroWinding (false);
            g.fillPath (mark);
            break;
        }
        case Pill::youTubeMusic:
        {
            // Inset by half the stroke, since the line is drawn centred on the ellipse and would
            // otherwise reach past the square.
            g.drawEllipse (square.reduced (stroke / 2.0f), stroke);
            juce::Path triangle;
            triangle.addTriangle (P (0.384f, 0.3f), P (0.384f, 0.7f), P (0.732f, 0.5f));
            g.fillPath (triangle);
            break;
        }
        case Pill::tidal:
        {
            // Half a diamond's diagonal. Centres in the row are 0.333 apart and a diamond is 0.293
            // wide, so tips stay 0.04 of the side apart, about 1 px at 24.
            const float half = 0.293f * s / 2.0f;
            juce::Path mark;
            for (const auto centre : {P (0.167f, 0.333f), P (0.5f, 0.333f), P (0.833f, 0.333f), P (0.5f, 0.667f)})
            {
                mark.startNewSubPath (centre.x, centre.y - half);
                mark.lineTo (centre.x + half, centre.y);
                mark.lineTo (centre.x, centre.y + half);
                mark.lineTo (centre.x - half, centre.y);
                mark.closeSubPath();
            }
            g.fillPath (mark);
            break;
        }
        case Pill::amazonMusic:
        {
            juce::Path smile;
            smile.startNewSubPath (P (0.04f, 0.38f));
            smile.quadraticTo (P (0.46f, 0.86f), P (0.9f, 0.36f));
            // A second stroke in the same path forms the arrow head, with its corner at 0.95, 0.27
            // near the curve's right end.
            smile.startNewSubPath (P (0.7f, 0.3f));
            smile.lineTo (P (0.95f, 0.27f));
            smile.lineTo (P (0.95f, 0.52f));
            g.strokePath (smile, roundStroke (1.1f * stroke));
            break;
        }
        case Pill::deezer:
        {
            static constexpr float columns[] = {0.0f, 0.216f, 0.432f, 0.648f, 0.864f};
            // Blocks per column, stacked from the bottom. The sizes fill the square exactly: the
            // last column ends at 0.864 + 0.136 = 1, and five blocks reach 0.152 + 4 * 0.212 = 1.
            static constexpr int blocks[] = {1, 3, 2, 4, 5};
            for (int c = 0; c < 5; ++c)
                for (int b = 0; b < blocks[c]; ++b)
                    g.fillRect (juce::Rectangle<float> (square.getX() + columns[c] * s,
                                                        square.getBottom() - 0.152f * s - static_cast<float> (b) * 0.212f * s,
                                                        0.136f * s, 0.152f * s));
            break;
        }
        default:
            break;
    }
}

} // namespace orvello::meter
