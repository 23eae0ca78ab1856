// The drawing operations of SvgContext: fills, strokes, images and glyphs, and the paint,
// clip and gathering steps they share.

#include "measure/svg/SvgContext.h"

#include "measure/svg/SvgPathData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvello::meter
{
namespace
{

// The buffer holds exactly the '#', six hex digits and the closing null. Each channel is padded to
// two digits, so 10, 11 and 12 give "#0a0b0c". Alpha is left out; callers write it as a separate
// opacity attribute.
std::string hexOf (juce::Colour colour)
{
    char buffer[8];
    std::snprintf (buffer, sizeof (buffer), "#%02x%02x%02x",
                   (unsigned) colour.getRed(), (unsigned) colour.getGreen(), (unsigned) colour.getBlue());
    return buffer;
}

// The leading blank lets results be appended straight to a tag or to each other. The value is
// written unescaped, so it must hold no quote or markup character.
std::string attribute (const char* name, const std::string& value)
{
    return std::string (" ") + name + "=\"" + value + "\"";
}

const char* joinOf (juce::PathStrokeType::JointStyle style)
{
    switch (style)
    {
        case juce::PathStrokeType::curved: return "round";
        case juce::PathStrokeType::beveled: return "bevel";
        case juce::PathStrokeType::mitered: break;
    }
    return "miter";
}

const char* capOf (juce::PathStrokeType::EndCapStyle style)
{
    switch (style)
    {
        case juce::PathStrokeType::square: return "square";
        case juce::PathStrokeType::rounded: return "round";
        case juce::PathStrokeType::butt: break;
    }
    return "butt";
}

// Both rectangles need a positive size of their own, because a zero-width one lying inside the
// other would pass the four edge comparisons. The comparisons are strict, so a shape starting at x
// = 50 does not overlap a clip ending at 50.
bool overlapWithArea (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    return a.getWidth() > 0.0f && a.getHeight() > 0.0f && b.getWidth() > 0.0f && b.getHeight() > 0.0f
        && b.getRight() > a.getX() && b.getBottom() > a.getY()
        && b.getX() < a.getRight() && b.getY() < a.getBottom();
}

} // namespace

//==============================================================================
bool SvgContext::overlapsClip (juce::Rectangle<float> bounds) const
{
    // A state without a clip limits nothing. A clip that is present but has no area is a different
    // case: it overlaps nothing, so all drawing under it is skipped.
    return ! current().clip.has_value() || overlapWithArea (bounds, *current().clip);
}

bool SvgContext::isVisible (juce::Rectangle<float> bounds) const
{
    // The size is tested here as well because overlapsClip() accepts even an empty rectangle when
    // no clip is set.
    return bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f && overlapsClip (bounds);
}

void SvgContext::gather (const std::string& attributes, const std::string& data)
{
    // The attributes are replaced while the data grows, so shapes already pending take on whatever
    // is passed here. Callers must therefore flush() first when the attributes differ from the
    // pending ones.
    pendingAttributes = attributes;
    pendingData += data;
}

// Takes bounds and path data already mapped to document coordinates. Consecutive shapes with equal
// attributes collect in one path element, and a change of attributes writes out the pending one
// first.
void SvgContext::fillShape (juce::Rectangle<float> bounds, const std::string& data, bool nonZeroWinding)
{
    // This test comes before paintOf() and clipOf() because both can append to defs; a skipped
    // shape must leave no definition behind.
    if (! isVisible (bounds))
        return;

    const auto paint = paintOf (current().fill);
    if (paint.empty())
        return;

    auto attributes = paint;
    // Having the rule among the attributes also separates the next non-zero shape from this one,
    // as its attributes then differ.
    if (! nonZeroWinding)
        attributes += attribute ("fill-rule", "evenodd");
    attributes += clipOf (bounds);

    // An even-odd shape is never merged with another: its rule would apply to both.
    if (attributes != pendingAttributes || ! nonZeroWinding)
        flush();

    gather (attributes, data);
}

// Returns the fill attributes without a leading blank, or an empty string when there is nothing to
// paint. A gradient also appends a definition under a fresh id on each call, so call this once per
// shape. The new id makes the attributes differ from the pending ones, which keeps gradient shapes
// in separate elements.
std::string SvgContext::paintOf (const juce::FillType& fill)
{
    if (fill.isGradient())
    {
        const auto& gradient = *fill.gradient;
        const auto id = "g" + std::to_string (++lastId);
        // Path data is written in document coordinates, so the gradient's points need the same
        // mapping: the fill's own transform first, then the context's. Together with
        // userSpaceOnUse this keeps the gradient in place relative to the shape.
        const auto toDocument = fill.transform.followedBy (current().transform);
        const auto p1 = gradient.point1.transformedBy (toDocument);
        const auto p2 = gradient.point2.transformedBy (toDocument);

        // The second point of a radial gradient only sets the radius. Points mapped to (30, 20)
        // and (33, 24) give the centre 30, 20 and the radius 5.
        if (gradient.isRadial)
            defs += "<radialGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\""
                  + attribute ("cx", numberOf (p1.x)) + attribute ("cy", numberOf (p1.y))
                  + attribute ("r", numberOf (p1.getDistanceFrom (p2))) + ">";
        else
            defs += "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\""
                  + attribute ("x1", numberOf (p1.x)) + attribute ("y1", numberOf (p1.y))
                  + attribute ("x2", numberOf (p2.x)) + attribute ("y2", numberOf (p2.y)) + ">";

        // The opacity of the whole fill has no attribute of its own here; it is multiplied into
        // each stop, so a stop of alpha 1 in a half opaque fill is written as 0.5.
        for (int i = 0; i < gradient.getNumColours(); ++i)
        {
            const auto colour = gradient.getColour (i);
            defs += "<stop" + attribute ("offset", numberOf ((float) gradient.getColourPosition (i)))
                  + attribute ("stop-color", hexOf (colour))
                  + attribute ("stop-opacity", numberOf (colour.getFloatAlpha() * fill.getOpacity())) + "/>";
        }

        defs += gradient.isRadial ? "</radialGradient>\n" : "</linearGradient>\n";
        return "fill=\"url(#" + id + ")\"";
    }

    // A tiled image cannot be expressed; it is painted in the fill's colour.
    const auto colour = fill.colour;
    // The empty result tells fillShape() to skip the shape.
    if (colour.getAlpha() == 0)
        return {};

    auto paint = "fill=\"" + hexOf (colour) + "\"";
    // Alpha 128 gives 128 / 255 = 0.502, printed as "0.5". An opaque colour gets no attribute,
    // which leaves the SVG default of 1.
    if (colour.getAlpha() < 255)
        paint += attribute ("fill-opacity", numberOf ((float) colour.getAlpha() / 255.0f));
    return paint;
}

// Returns the clip-path attribute for a shape with these document bounds, or an empty string if
// the clip cannot cut it. May append a definition to defs.
std::string SvgContext::clipOf (juce::Rectangle<float> bounds)
{
    if (! current().clip.has_value())
        return {};

    const auto clip = *current().clip;
    // Shared edges count as contained. Leaving the attribute out for such shapes also lets them
    // merge with unclipped neighbours of the same paint.
    if (clip.getX() <= bounds.getX() && clip.getY() <= bounds.getY()
        && clip.getRight() >= bounds.getRight() && clip.getBottom() >= bounds.getBottom())
        return {};

    const auto x = numberOf (clip.getX());
    const auto y = numberOf (clip.getY());
    const auto w = numberOf (clip.getWidth());
    const auto h = numberOf (clip.getHeight());
    // The key is built from the printed numbers, so clips that differ only beyond the printed
    // precision share one definition.
    const auto key = x + " " + y + " " + w + " " + h;

    auto found = std::find (clipKeys.begin(), clipKeys.end(), key);
    if (found == clipKeys.end())
    {
        // An id is the key's position in clipKeys plus one, so keys must not be removed or
        // reordered once written. The size after push_back is the new id, and the iterator is
        // taken anew because push_back may invalidate it.
        clipKeys.push_back (key);
        found = clipKeys.end() - 1;
        defs += "<clipPath id=\"c" + std::to_string (clipKeys.size()) + "\"><rect"
              + attribute ("x", x) + attribute ("y", y) + attribute ("width", w) + attribute ("height", h)
              + "/></clipPath>\n";
    }

    return attribute ("clip-path", "url(#c" + std::to_string (found - clipKeys.begin() + 1) + ")");
}

//==============================================================================
void SvgContext::fillRect (const juce::Rectangle<int>& area, bool)
{
    // The flag is ignored: the rectangle is painted over what is there like any other shape.
    fillRect (area.toFloat());
}

void SvgContext::fillRect (const juce::Rectangle<float>& area)
{
    const auto& t = current().transform;

    // A rotated or sheared rectangle no longer fits the h and v commands below and must go out as
    // a general path. fillPath() applies the context's transform itself, so the area is passed
    // unmapped.
    if (t.mat01 != 0.0f || t.mat10 != 0.0f)
    {
        juce::Path path;
        path.addRectangle (area);
        fillPath (path, {});
        return;
    }

    // With scale and translation only, the mapped box is exact. A 10 by 10 square at the origin
    // becomes "M0 0h10v10h-10Z", where Z draws the fourth side.
    const auto box = area.transformedBy (t);
    std::string data = "M";
    appendPoint (data, box.getX(), box.getY());
    data += "h" + numberOf (box.getWidth()) + "v" + numberOf (box.getHeight())
          + "h" + numberOf (-box.getWidth()) + "Z";
    fillShape (box, data, true);
}

void SvgContext::fillRectList (const juce::RectangleList<float>& list)
{
    for (const auto& area : list)
        fillRect (area);
}

void SvgContext::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    // The path is copied because applyTransform() changes it in place. The caller's transform acts
    // first, then the context's.
    auto mapped = path;
    mapped.applyTransform (t.followedBy (current().transform));
    fillShape (mapped.getBounds(), pathDataOf (mapped), path.isUsingNonZeroWinding());
}

void SvgContext::strokePath (const juce::Path& path, const juce::PathStrokeType& stroke,
                             const juce::AffineTransform& t)
{
    const auto T = t.followedBy (current().transform);
    const auto& fill = current().fill;
    // A native SVG stroke has a single width, which can only stand for a pen scaled equally in
    // both directions. Rotation, shear and mirroring along one axis fail this test too and take
    // the outline route.
    const bool uniform = std::abs (T.mat01) <= 1.0e-6f && std::abs (T.mat10) <= 1.0e-6f
                      && std::abs (T.mat00 - T.mat11) <= 1.0e-6f;

    if (fill.isGradient() || fill.image.isValid() || ! uniform)
    {
        juce::Path outline;
        // The caller's transform is already used while the outline is built, so fillPath() gets
        // the identity; passing t again would apply it twice. The scale factor sets how finely
        // curves are approximated.
        stroke.createStrokedPath (outline, path, t, getPhysicalPixelScaleFactor());
        fillPath (outline, {});
        return;
    }

    auto mapped = path;
    mapped.applyTransform (T);
    // For a uniform scale the root of the determinant is the scale itself: a factor of 3 has
    // determinant 9, so a thickness of 2 becomes 6.
    const auto strokeWidth = stroke.getStrokeThickness() * std::sqrt (std::abs (T.getDeterminant()));
    // A horizontal line has bounds of zero height. Growing them by half the stroke width gives
    // them the area that the overlap test demands.
    const auto grown = mapped.getBounds().expanded (strokeWidth / 2.0f);
    const auto bounds = grown.withSize (std::max (grown.getWidth(), 0.0f), std::max (grown.getHeight(), 0.0f));

    if (! overlapsClip (bounds) || fill.colour.getAlpha() == 0)
        return;

    // SVG fills a path black unless told otherwise, hence the explicit "none". It also keeps
    // strokes from merging with fills.
    auto attributes = "fill=\"none\"" + attribute ("stroke", hexOf (fill.colour));
    if (fill.colour.getAlpha() < 255)
        attributes += attribute ("stroke-opacity", numberOf ((float) fill.colour.getAlpha() / 255.0f));
    attributes += attribute ("stroke-width", numberOf (strokeWidth))
                + attribute ("stroke-linejoin", joinOf (stroke.getJointStyle()))
                + attribute ("stroke-linecap", capOf (stroke.getEndStyle()))
                + clipOf (bounds);

    if (attributes != pendingAttributes)
        flush();

    gather (attributes, pathDataOf (mapped));
}

void SvgContext::drawImage (const juce::Image& image, const juce::AffineTransform& t)
{
    if (! image.isValid())
        return;

    const auto T = t.followedBy (current().transform);
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, (float) image.getWidth(), (float) image.getHeight())
                            .transformedBy (T);
    if (! overlapsClip (bounds))
        return;

    // Encoding comes before flush(), so a failure returns with the gathered shapes still pending
    // and unchanged.
    juce::MemoryOutputStream png (256);
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return;

    // The image goes straight into body, so shapes gathered earlier must be written first to stay
    // beneath it.
    flush();

    const auto alpha = current().fill.colour.getAlpha();
    body += "<image" + attribute ("width", std::to_string (image.getWidth()))
          + attribute ("height", std::to_string (image.getHeight()))
          + attribute ("transform", "matrix(" + numberOf (T.mat00) + " " + numberOf (T.mat10) + " "
                                     + numberOf (T.mat01) + " " + numberOf (T.mat11) + " "
                                     + numberOf (T.mat02) + " " + numberOf (T.mat12) + ")");
    if (alpha < 255)
        body += attribute ("opacity", numberOf ((float) alpha / 255.0f));
    body += clipOf (bounds);
    body += attribute ("href", "data:image/png;base64,"
                               + juce::Base64::toBase64 (png.getData(), png.getDataSize()).toStdString());
    body += "/>\n";
}

void SvgContext::drawLine (const juce::Line<float>& line)
{
    drawLineWithThickness (line, 1.0f);
}

void SvgContext::drawLineWithThickness (const juce::Line<float>& line, float lineThickness)
{
    juce::Path path;
    // The segment becomes a closed outline of the given thickness, so lines are filled shapes and
    // can merge with neighbouring fills.
    path.addLineSegment (line, lineThickness);
    fillPath (path, {});
}

void SvgContext::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    // The two spans point at these locals, which live until the call returns. The zero position
    // leaves all placement to t.
    const uint16_t glyph = (uint16_t) glyphNumber;
    const juce::Point<float> origin;
    drawGlyphs ({ &glyph, 1 }, { &origin, 1 }, t);
}

void SvgContext::drawGlyphs (std::span<const uint16_t> glyphs,
                             std::span<const juce::Point<float>> positions,
                             const juce::AffineTransform& t)
{
    const auto& font = current().font;
    auto typeface = font.getTypefacePtr();
    if (typeface == nullptr)
        return;

    // JUCE 7's outlines are normalised to the font's height, as its own renderers scale them.
    const auto h = font.getHeight();
    const auto s = font.getHorizontalScale();
    // If the spans differ in length, the surplus entries are ignored.
    const auto count = std::min (glyphs.size(), positions.size());
    juce::Path combined;

    for (size_t i = 0; i < count; ++i)
    {
        juce::Path outline;
        typeface->getOutlineForGlyph (glyphs[i], outline);
        // Glyphs without an outline, such as a blank, add nothing to the run.
        if (outline.isEmpty())
            continue;

        // Each outline is scaled to the font size, moved to its position and then mapped by t. The
        // context's transform follows once for the whole run, which goes out as a single shape
        // with one paint and one clip decision.
        combined.addPath (outline, juce::AffineTransform::scale (s * h, h)
                                       .translated (positions[i])
                                       .followedBy (t));
    }

    if (combined.isEmpty())
        return;

    combined.applyTransform (current().transform);
    fillShape (combined.getBounds(), pathDataOf (combined), true);
}

//==============================================================================
void SvgContext::drawRect (const juce::Rectangle<float>& area, float lineThickness)
{
    // Each removal shrinks r, so the strips do not overlap and the corners belong to the top and
    // bottom. For a 10 by 10 area and thickness 1 the side strips start at y = 1 and are 8 high.
    auto r = area;
    juce::RectangleList<float> strips;
    strips.addWithoutMerging (r.removeFromTop (lineThickness));
    strips.addWithoutMerging (r.removeFromBottom (lineThickness));
    strips.addWithoutMerging (r.removeFromLeft (lineThickness));
    strips.addWithoutMerging (r.removeFromRight (lineThickness));
    fillRectList (strips);
}

void SvgContext::drawRoundedRectangle (const juce::Rectangle<float>& area, float cornerSize, float lineThickness)
{
    juce::Path path;
    path.addRoundedRectangle (area, cornerSize);
    // The stroke is centred on the rectangle's edge, so half its thickness lies outside the area.
    strokePath (path, juce::PathStrokeType (lineThickness), {});
}

void SvgContext::fillRoundedRectangle (const juce::Rectangle<float>& area, float cornerSize)
{
    juce::Path path;
    path.addRoundedRectangle (area, cornerSize);
    fillPath (path, {});
}

void SvgContext::drawEllipse (const juce::Rectangle<float>& area, float lineThickness)
{
    juce::Path path;

    if (juce::approximatelyEqual (area.getWidth(), area.getHeight()))
    {
        // A circle's ring is exactly two concentric circles, so no stroke needs building.
        path.addEllipse (area.expanded (lineThickness * 0.5f));
        path.addEllipse (area.reduced (lineThickness * 0.5f));
        // Both circles run in the same direction, so non-zero winding would fill the whole disc;
        // even-odd leaves the inner one open. Width 10 and thickness 2 give circles 12 and 8 wide.
        path.setUsingNonZeroWinding (false);
        fillPath (path, {});
        return;
    }

    path.addEllipse (area);
    strokePath (path, juce::PathStrokeType (lineThickness), {});
}

void SvgContext::fillEllipse (const juce::Rectangle<float>& area)
{
    juce::Path path;
    path.addEllipse (area);
    fillPath (path, {});
}

} // namespace orvello::meter
