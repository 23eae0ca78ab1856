/*
 * Checks the drawing operations of SvgContext, mostly by comparing the returned document with the
 * exact text expected. The cases follow a shape through its mapping, the choice between native
 * stroke and filled outline, the paint and clip definitions, and the merging of neighbours into
 * one path. Counting elements shows whether shapes were merged or kept apart. Images are decoded
 * again, and text is checked by its position, since its outlines depend on the font.
 */
#include "measure/svg/SvgContext.h"
#include "measure/svg/SvgPathData.h"

#include <gtest/gtest.h>

namespace orvello::meter
{
namespace
{

// Fits only contexts of 100 by 50; the text cases use a wider canvas and search for fragments
// instead.
const std::string kHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\" viewBox=\"0 0 100 50\">\n";

// Counts matches that do not overlap, as each search resumes behind the last match. The part must
// not be empty, or the search would stay in place and not end.
size_t countOf (const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++count;
    return count;
}

// A single rectangle covers the same area under either winding rule, so a caller can vary the rule
// alone.
juce::Path rectanglePath (float x, float y, float w, float h, bool nonZero)
{
    juce::Path path;
    path.addRectangle (x, y, w, h);
    path.setUsingNonZeroWinding (nonZero);
    return path;
}

TEST (SvgPathData, WritesAbsoluteCommandsWithoutSeparators)
{
    juce::Path triangle;
    triangle.addTriangle (0, 0, 10, 0, 0, 10);
    EXPECT_EQ (pathDataOf (triangle), "M0 0L10 0L0 10Z");

    juce::Path curves;
    curves.startNewSubPath (1.5f, 2);
    curves.quadraticTo (3, 4, 5, 6);
    // 11.125 is an exact tie at two decimals and goes to the even digit, 11.12.
    curves.cubicTo (7, 8, 9, 10, 11.125f, -12);
    EXPECT_EQ (pathDataOf (curves), "M1.5 2Q3 4 5 6C7 8 9 10 11.12 -12");
    EXPECT_EQ (pathDataOf (juce::Path()), "");
}

TEST (SvgDrawing, TwoRectanglesOfOneColourBecomeOnePath)
{
    SvgContext context (100, 50, 1.0f);
    context.setFill (juce::Colour (0xffff0000));
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    // The integer overload ends in the same path as the float one, so the two rectangles merge.
    // The flag has no influence.
    context.fillRect (juce::Rectangle<int> (20, 0, 10, 10), true);
    EXPECT_EQ (context.svg(), kHead + "<path d=\"M0 0h10v10h-10ZM20 0h10v10h-10Z\" fill=\"#ff0000\"/>\n</svg>\n");
}

TEST (SvgDrawing, DifferentColoursSplitAndTranslucencyAddsOpacity)
{
    SvgContext context (100, 50, 1.0f);
    context.setFill (juce::Colours::red);
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    // The channels 0a, 0b and 0c would lose a digit without zero padding.
    context.setFill (juce::Colour (0xff0a0b0c));
    context.fillRect (juce::Rectangle<float> (20, 0, 10, 10));
    EXPECT_EQ (context.svg(), kHead + "<path d=\"M0 0h10v10h-10Z\" fill=\"#ff0000\"/>\n"
                                      "<path d=\"M20 0h10v10h-10Z\" fill=\"#0a0b0c\"/>\n</svg>\n");

    SvgContext translucent (100, 50, 1.0f);
    // Alpha 0x80 is 128 / 255 = 0.502 and prints as 0.5.
    translucent.setFill (juce::Colour (0x80ff0000));
    juce::RectangleList<float> list;
    list.addWithoutMerging ({ 0, 0, 10, 10 });
    list.addWithoutMerging ({ 20, 0, 10, 10 });
    translucent.fillRectList (list);
    EXPECT_EQ (translucent.svg(),
               kHead + "<path d=\"M0 0h10v10h-10ZM20 0h10v10h-10Z\" fill=\"#ff0000\" fill-opacity=\"0.5\"/>\n</svg>\n");
}

// The first rectangle lies inside the clip and needs no reference, so its attributes differ from
// those of the second and the two reds stay apart. The blue one sticks out too and must reuse c1
// instead of adding a second definition.
TEST (SvgDrawing, ClipPathOnlyForShapesStickingOutAndSharedByKey)
{
    SvgContext context (100, 50, 1.0f);
    context.setFill (juce::Colours::red);
    context.clipToRectangle ({ 0, 0, 50, 50 });
    context.fillRect (juce::Rectangle<float> (10, 10, 10, 10));
    context.fillRect (juce::Rectangle<float> (40, 0, 20, 10));
    context.setFill (juce::Colours::blue);
    context.fillRect (juce::Rectangle<float> (45, 20, 20, 10));

    EXPECT_EQ (context.svg(),
               kHead + "<defs>\n"
                       "<clipPath id=\"c1\"><rect x=\"0\" y=\"0\" width=\"50\" height=\"50\"/></clipPath>\n"
                       "</defs>\n"
                       "<path d=\"M10 10h10v10h-10Z\" fill=\"#ff0000\"/>\n"
                       "<path d=\"M40 0h20v10h-20Z\" fill=\"#ff0000\" clip-path=\"url(#c1)\"/>\n"
                       "<path d=\"M45 20h20v10h-20Z\" fill=\"#0000ff\" clip-path=\"url(#c1)\"/>\n"
                       "</svg>\n");
}

TEST (SvgDrawing, SecondDistinctClipGetsTheNextId)
{
    SvgContext context (100, 50, 1.0f);
    context.saveState();
    context.clipToRectangle ({ 0, 0, 50, 50 });
    context.fillRect (juce::Rectangle<float> (40, 0, 20, 10));
    // Clips intersect, so without the restore this would test a clip nested in the first rather
    // than an independent one. The new size gives a new key and with it the id c2.
    context.restoreState();
    context.clipToRectangle ({ 0, 0, 30, 30 });
    context.fillRect (juce::Rectangle<float> (20, 0, 20, 10));

    const auto svg = context.svg();
    EXPECT_NE (svg.find ("<clipPath id=\"c2\"><rect x=\"0\" y=\"0\" width=\"30\" height=\"30\"/></clipPath>"), std::string::npos);
    EXPECT_NE (svg.find ("clip-path=\"url(#c2)\"/>"), std::string::npos);
}

TEST (SvgDrawing, ShapesOutsideTheClipOrWithoutAreaAreSkipped)
{
    SvgContext context (100, 50, 1.0f);
    context.clipToRectangle ({ 0, 0, 50, 50 });
    context.fillRect (juce::Rectangle<float> (50, 0, 10, 10)); // touches the clip's edge only
    context.fillRect (juce::Rectangle<float> (10, 10, 0, 10));
    // An empty path has bounds without area and is dropped by the same test as the zero-width
    // rectangle above.
    context.fillPath (juce::Path(), {});
    EXPECT_EQ (context.svg(), kHead + "</svg>\n");
}

// All three shapes have the same colour, so only the winding rule can split them. The first must
// be written before the even-odd shape, and the third must not join it, which gives three
// elements.
TEST (SvgDrawing, EvenOddPathStandsAlone)
{
    SvgContext context (100, 50, 1.0f);
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    context.fillPath (rectanglePath (20, 0, 10, 10, false), {});
    context.fillRect (juce::Rectangle<float> (40, 0, 10, 10));

    const auto svg = context.svg();
    EXPECT_EQ (countOf (svg, "<path "), 3u) << svg;
    EXPECT_EQ (countOf (svg, "fill-rule=\"evenodd\""), 1u);
}

// The short h and v form cannot express a turned rectangle. At 45 degrees the corner (10, 10)
// lands on (0, 14.14) and (10, 0) on (7.07, 7.07); the path starts with the former because JUCE
// begins a rectangle at its lower left corner.
TEST (SvgDrawing, RotatedRectangleGoesThroughPathData)
{
    SvgContext context (100, 50, 1.0f);
    context.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f));
    context.fillRect (juce::Rectangle<float> (10, 0, 10, 10));
    const auto svg = context.svg();
    EXPECT_EQ (svg, kHead + "<path d=\"M0 14.14L7.07 7.07L14.14 14.14L7.07 21.21Z\" fill=\"#000000\"/>\n</svg>\n");
}

// The corner at x = 10 is doubled to 20 and then moved to 30. In the opposite order it would end
// at (10 + 10) * 2 = 40.
TEST (SvgDrawing, FillPathMapsByItsTransformThenTheContexts)
{
    SvgContext context (100, 50, 1.0f);
    context.setOrigin ({ 10, 0 });
    juce::Path triangle;
    triangle.addTriangle (0, 0, 10, 0, 0, 10);
    context.fillPath (triangle, juce::AffineTransform::scale (2.0f));
    EXPECT_EQ (context.svg(), kHead + "<path d=\"M10 0L30 0L10 20Z\" fill=\"#000000\"/>\n</svg>\n");
}

TEST (SvgDrawing, NativeStrokeUnderUniformScale)
{
    juce::Path line;
    line.startNewSubPath (0, 0);
    line.lineTo (10, 0);

    SvgContext context (100, 50, 1.0f);
    context.addTransform (juce::AffineTransform::scale (3.0f));
    context.setFill (juce::Colour (0x80102030));
    // The thickness of 2 grows to 6 under the scale of 3. The second line differs only by its
    // position, 5 * 3 = 15, so both share one element.
    context.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), {});
    context.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                        juce::AffineTransform::translation (0, 5));
    EXPECT_EQ (context.svg(),
               kHead + "<path d=\"M0 0L30 0M0 15L30 15\" fill=\"none\" stroke=\"#102030\" stroke-opacity=\"0.5\""
                       " stroke-width=\"6\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n</svg>\n");

    SvgContext plain (100, 50, 1.0f);
    // The line runs to x = 10 and the clip ends at 5, so the stroke sticks out and must refer to a
    // clip definition.
    plain.clipToRectangle ({ 0, 0, 5, 50 });
    plain.strokePath (line, juce::PathStrokeType (1.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::square), {});
    EXPECT_NE (plain.svg().find ("stroke-linejoin=\"bevel\" stroke-linecap=\"square\" clip-path=\"url(#c1)\"/>"),
               std::string::npos);
}

TEST (SvgDrawing, StrokeUnderNonUniformScaleOrWithGradientIsAFilledOutline)
{
    juce::Path line;
    line.startNewSubPath (0, 0);
    line.lineTo (10, 0);

    SvgContext context (100, 50, 1.0f);
    context.addTransform (juce::AffineTransform::scale (2.0f, 3.0f));
    // The outline reaches 1 to either side of the line. The scale turns that into 3 vertically and
    // the length of 10 into 20, hence corners at y = 3 and y = -3.
    context.strokePath (line, juce::PathStrokeType (2.0f), {});
    auto svg = context.svg();
    EXPECT_EQ (svg.find ("stroke"), std::string::npos) << svg;
    EXPECT_NE (svg.find ("fill=\"#000000\""), std::string::npos);
    EXPECT_NE (svg.find ("d=\"M0 3L0 -3L20 -3L20 3L0 3Z\""), std::string::npos) << svg;

    SvgContext gradient (100, 50, 1.0f);
    gradient.setFill (juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colours::blue, 10, 0, false));
    // The scale is uniform here, so it is the gradient alone that forces the outline.
    gradient.strokePath (line, juce::PathStrokeType (2.0f), {});
    svg = gradient.svg();
    EXPECT_EQ (svg.find ("stroke"), std::string::npos);
    EXPECT_NE (svg.find ("fill=\"url(#g1)\""), std::string::npos);
}

// Lines and rectangles are dropped when the paint comes back empty, while strokePath() tests the
// alpha itself; all three routes must leave the document bare.
TEST (SvgDrawing, TransparentShapesWriteNothing)
{
    SvgContext context (100, 50, 1.0f);
    context.setFill (juce::Colours::transparentBlack);
    context.drawLine ({ 0, 0, 50, 50 });
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    juce::Path line;
    line.lineTo (10, 10);
    context.strokePath (line, juce::PathStrokeType (1.0f), {});
    EXPECT_EQ (context.svg(), kHead + "</svg>\n");
}

TEST (SvgDrawing, LinearGradientFirstIdIsG1)
{
    SvgContext context (100, 50, 1.0f);
    // The second colour's alpha of 0x80 must appear as the stop's opacity, since the hex colour
    // has no room for it.
    context.setFill (juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colour (0x800000ff), 100, 0, false));
    context.fillRect (juce::Rectangle<float> (0, 0, 100, 50));
    EXPECT_EQ (context.svg(),
               kHead + "<defs>\n"
                       "<linearGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"100\" y2=\"0\">"
                       "<stop offset=\"0\" stop-color=\"#ff0000\" stop-opacity=\"1\"/>"
                       "<stop offset=\"1\" stop-color=\"#0000ff\" stop-opacity=\"0.5\"/></linearGradient>\n"
                       "</defs>\n"
                       "<path d=\"M0 0h100v50h-100Z\" fill=\"url(#g1)\"/>\n"
                       "</svg>\n");
}

TEST (SvgDrawing, EveryGradientShapeHasItsOwnDefinition)
{
    SvgContext context (100, 50, 1.0f);
    context.addTransform (juce::AffineTransform::translation (10, 0));
    // The points differ by (3, 4), so the radius is 5. The translation moves the centre from x =
    // 20 to 30 and leaves the radius alone.
    juce::FillType fill (juce::ColourGradient (juce::Colours::white, 20, 20, juce::Colours::black, 23, 24, true));
    // The fill's opacity must reach the stops, where it multiplies alpha 1 to 0.5.
    fill.setOpacity (0.5f);
    context.setFill (fill);
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    // The fill is unchanged, yet the second rectangle needs its own definition g2, and so the two
    // are not merged.
    context.fillRect (juce::Rectangle<float> (20, 0, 10, 10));

    const auto svg = context.svg();
    EXPECT_NE (svg.find ("<radialGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" cx=\"30\" cy=\"20\" r=\"5\">"
                         "<stop offset=\"0\" stop-color=\"#ffffff\" stop-opacity=\"0.5\"/>"
                         "<stop offset=\"1\" stop-color=\"#000000\" stop-opacity=\"0.5\"/></radialGradient>\n"),
               std::string::npos) << svg;
    EXPECT_NE (svg.find ("<radialGradient id=\"g2\""), std::string::npos);
    EXPECT_NE (svg.find ("<path d=\"M10 0h10v10h-10Z\" fill=\"url(#g1)\"/>\n<path d=\"M30 0h10v10h-10Z\" fill=\"url(#g2)\"/>"),
               std::string::npos);
}

TEST (SvgDrawing, ImageIsEmbeddedAsPngAfterTheGatheredPath)
{
    juce::Image image (juce::Image::ARGB, 4, 2, true);
    image.setPixelAt (1, 1, juce::Colours::red);

    SvgContext context (100, 50, 1.0f);
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    // The opacity acts through the fill colour's alpha, so it applies to the image and to the
    // rectangle after it, but not to the one already gathered.
    context.setOpacity (0.5f);
    context.drawImage (image, juce::AffineTransform::scale (2.0f).translated (5, 6));
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    const auto svg = context.svg();

    const std::string start = "<image width=\"4\" height=\"2\" transform=\"matrix(2 0 0 2 5 6)\" opacity=\"0.5\" "
                              "href=\"data:image/png;base64,";
    const auto at = svg.find (start);
    ASSERT_NE (at, std::string::npos) << svg;
    // The first rectangle was only gathered when the image was drawn. Finding it ahead of the
    // image shows that it was written out first and that the painting order holds.
    EXPECT_LT (svg.find ("<path d=\"M0 0h10v10h-10Z\" fill=\"#000000\"/>"), at);
    EXPECT_NE (svg.find ("<path d=\"M0 0h10v10h-10Z\" fill=\"#000000\" fill-opacity=\"0.5\"/>"), std::string::npos);

    // The base64 text runs up to the quote that closes the href. Decoding it and reading back the
    // red pixel checks the content and not only the markup.
    const auto dataStart = at + start.size();
    const auto base64 = svg.substr (dataStart, svg.find ('"', dataStart) - dataStart);
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, base64));
    auto png = juce::ImageFileFormat::loadFrom (decoded.getData(), decoded.getDataSize());
    ASSERT_TRUE (png.isValid());
    EXPECT_EQ (png.getWidth(), 4);
    EXPECT_EQ (png.getPixelAt (1, 1), juce::Colours::red);
}

TEST (SvgDrawing, ImagesOutsideTheClipOrInvalidAreSkippedAndClippedOnesReferToTheClip)
{
    juce::Image image (juce::Image::RGB, 10, 10, true);
    SvgContext context (100, 50, 1.0f);
    context.clipToRectangle ({ 0, 0, 20, 20 });
    context.drawImage (juce::Image(), {});
    // The image would start at x = 30, beyond the clip's right edge at 20. Moved to 15 it spans 15
    // to 25, so it is drawn and its element must name the clip.
    context.drawImage (image, juce::AffineTransform::translation (30, 0));
    EXPECT_EQ (context.svg(), kHead + "</svg>\n");

    context.drawImage (image, juce::AffineTransform::translation (15, 0));
    EXPECT_NE (context.svg().find ("transform=\"matrix(1 0 0 1 15 0)\" clip-path=\"url(#c1)\" href="), std::string::npos);
}

TEST (SvgDrawing, GlyphRunIsOnePathAndJoinsAGatheredShape)
{
    SvgContext context (200, 50, 1.0f);
    context.setFont (juce::Font (20.0f));
    context.fillRect (juce::Rectangle<float> (0, 0, 5, 5));

    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    // The offsets are the horizontal positions of the glyphs from the start of the run; 10 is
    // added to each below, and 30 serves as the common baseline.
    context.getFont().getGlyphPositions ("Loud", glyphNumbers, offsets);
    std::vector<uint16_t> numbers;
    std::vector<juce::Point<float>> positions;
    for (int i = 0; i < glyphNumbers.size(); ++i)
    {
        numbers.push_back ((uint16_t) glyphNumbers[i]);
        positions.push_back ({ 10.0f + offsets[i], 30.0f });
    }
    context.drawGlyphs (numbers, positions, {});

    const auto svg = context.svg();
    EXPECT_EQ (countOf (svg, "<path "), 1u) << svg;
    // The rectangle gives one M and each of the four letters at least one, so a complete path
    // holds no fewer than five.
    EXPECT_GT (countOf (svg, "M"), 4u);
    EXPECT_EQ (svg.find ("<text"), std::string::npos);
}

// The string goes through juce::Graphics, which lays it out and hands the glyphs to the context.
// All eight letters are expected in a single path, and no other painting is allowed to add one.
TEST (SvgDrawing, TextThroughGraphicsBecomesOnePathAtTheRightPlace)
{
    SvgContext context (200, 50, 1.0f);
    {
        juce::Graphics g (context);
        g.setColour (juce::Colours::white);
        g.setFont (20.0f);
        g.drawText ("Loudness", juce::Rectangle<int> (0, 0, 200, 50), juce::Justification::centred);
    }
    const auto svg = context.svg();
    EXPECT_EQ (countOf (svg, "<path "), 1u) << svg;
    EXPECT_NE (svg.find ("fill=\"#ffffff\"/>"), std::string::npos);

    // The outline lies within the text's box, centred.
    juce::Path expected;
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (juce::Font (20.0f), "Loudness", 0, 0, 200, juce::Justification::left);
    const auto width = glyphs.getBoundingBox (0, -1, true).getWidth();
    EXPECT_GT (width, 40.0f);
    // Skips the four characters up to and including the M, so the number up to the next blank is
    // the x of the first outline point.
    const auto dAt = svg.find ("d=\"M") + 4;
    const auto x = std::stof (svg.substr (dAt, svg.find (' ', dAt) - dAt));
    // Centred on a canvas 200 wide, the text starts at 100 minus half its width. The margin of 2
    // allows for outlines that do not begin exactly at the box's edge.
    EXPECT_GT (x, 100.0f - width / 2.0f - 2.0f);
    EXPECT_LT (x, 100.0f);
}

TEST (SvgDrawing, DefaultShapesGoThroughFillAndStroke)
{
    SvgContext context (100, 50, 1.0f);
    context.drawRect ({ 0, 0, 10, 10 }, 1.0f);
    // The strips follow in the order top, bottom, left, right. The side strips start at y = 1 and
    // are 8 high, so no corner is covered twice.
    EXPECT_NE (context.svg().find ("d=\"M0 0h10v1h-10ZM0 9h10v1h-10ZM0 1h1v8h-1ZM9 1h1v8h-1Z\""), std::string::npos);

    SvgContext shapes (100, 50, 1.0f);
    shapes.setFill (juce::Colours::red);
    shapes.drawRoundedRectangle ({ 10, 10, 20, 10 }, 3.0f, 2.0f);
    // Width and height differ, so this ellipse is a real stroke. It can join the rounded
    // rectangle, which has the same colour and thickness.
    shapes.drawEllipse ({ 40, 10, 20, 10 }, 2.0f);
    shapes.setFill (juce::Colours::blue);
    shapes.fillRoundedRectangle ({ 10, 30, 20, 10 }, 3.0f);
    shapes.fillEllipse ({ 40, 30, 10, 10 });
    // Equal width and height take the ring route, and its even-odd rule keeps it apart from both
    // the fills before it and the line after it.
    shapes.drawEllipse ({ 60, 30, 10, 10 }, 2.0f);
    shapes.drawLineWithThickness ({ 0, 45, 100, 45 }, 2.0f);
    const auto svg = shapes.svg();
    EXPECT_EQ (countOf (svg, "stroke-width=\"2\""), 1u) << svg; // both strokes gathered in one element
    EXPECT_EQ (countOf (svg, "fill-rule=\"evenodd\""), 1u);     // the circle's ring
    // The four are the two red strokes together, the two blue fills together, the ring, and the
    // line.
    EXPECT_EQ (countOf (svg, "<path "), 4u);
    EXPECT_NE (svg.find ("M0 46L0 44L100 44L100 46Z"), std::string::npos) << svg;
}

} // namespace
} // namespace orvello::meter
