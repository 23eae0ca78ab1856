/*
 * Checks the state handling of SvgContext by comparing the text it returns, and the clip bounds it
 * reports, with values worked out by hand. The cases cover number printing, the saved and restored
 * state, composed transforms, clips and transparency layers. Most draw plain rectangles, whose
 * path data shows directly where the transform put them.
 */
#include "measure/svg/SvgContext.h"

#include <gtest/gtest.h>

namespace orvello::meter
{
namespace
{

// The root tag repeats the canvas size, so this fits only contexts created as 100 by 50.
const std::string kHead100x50 = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\" viewBox=\"0 0 100 50\">\n";

TEST (SvgNumber, PrintsAtMostTwoDecimalsWithoutTrailingZerosOrNegativeZero)
{
    // 0.125 and 0.375 are exact in binary and therefore true ties; the expected results go to the
    // even digit, 0.12 and 0.38. Small negative values must lose their sign when they round to
    // zero.
    const std::pair<float, const char*> cases[] = {
        { 12.5f, "12.5" }, { 100.0f, "100" }, { 3.14159f, "3.14" }, { -0.001f, "0" }, { -0.004f, "0" },
        { 2.0f, "2" }, { 1.10f, "1.1" }, { -2.5f, "-2.5" }, { 0.0f, "0" }, { -0.0f, "0" }, { 0.006f, "0.01" },
        { -1234.567f, "-1234.57" }, { 0.5f, "0.5" }, { 0.125f, "0.12" }, { 0.375f, "0.38" },
    };

    for (const auto& [value, expected] : cases)
        EXPECT_EQ (SvgContext::numberOf (value), expected) << value;
}

// Without any painting there must be no defs block either.
TEST (SvgContext, EmptyContextGivesRootStartAndEndTagOnly)
{
    SvgContext context (1600, 640, 1.0f);
    EXPECT_EQ (context.svg(),
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"640\" viewBox=\"0 0 1600 640\">\n"
               "</svg>\n");
    EXPECT_TRUE (context.isVectorDevice());
    EXPECT_EQ (context.getFrameId(), 0u);
}

// Both rectangles have equal attributes and would normally share a path. Asking for the text in
// between ends the gathered path, so the second one gets its own element.
TEST (SvgContext, SvgMayBeAskedAgainAndKeepsEarlierPainting)
{
    SvgContext context (100, 50, 1.0f);
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    const auto first = context.svg();
    context.fillRect (juce::Rectangle<float> (20, 0, 10, 10));
    const auto second = context.svg();

    EXPECT_EQ (first, kHead100x50 + "<path d=\"M0 0h10v10h-10Z\" fill=\"#000000\"/>\n</svg>\n");
    EXPECT_EQ (second, kHead100x50 + "<path d=\"M0 0h10v10h-10Z\" fill=\"#000000\"/>\n"
                                     "<path d=\"M20 0h10v10h-10Z\" fill=\"#000000\"/>\n</svg>\n");
}

// With only one state left, restoring must neither remove it nor reset it: the translation by 5
// still applies to the rectangle drawn afterwards.
TEST (SvgContext, RestoreOnNewContextKeepsTheSingleState)
{
    SvgContext context (100, 50, 1.0f);
    context.addTransform (juce::AffineTransform::translation (5, 5));
    context.restoreState();
    context.restoreState();
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    EXPECT_NE (context.svg().find ("d=\"M5 5h10v10h-10Z\""), std::string::npos);
}

// The clip is set and reported in the painter's coordinates, so it reads as 5 by 5 despite the
// scale of 2. After the restore the whole canvas is visible again, and from the origin at (10, 5)
// it starts at (-10, -5).
TEST (SvgContext, SaveAndRestoreBringBackTransformAndClip)
{
    SvgContext context (100, 50, 1.0f);
    context.setOrigin ({ 10, 5 });
    context.saveState();
    context.addTransform (juce::AffineTransform::scale (2.0f));
    context.clipToRectangle ({ 0, 0, 5, 5 });
    EXPECT_EQ (context.getClipBounds(), juce::Rectangle<int> (0, 0, 5, 5));
    context.restoreState();

    EXPECT_EQ (context.getClipBounds(), juce::Rectangle<int> (-10, -5, 100, 50));
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    EXPECT_EQ (context.svg(), kHead100x50 + "<path d=\"M10 5h10v10h-10Z\" fill=\"#000000\"/>\n</svg>\n");
}

// The rectangle at 1 with size 2 becomes 1 * 3 + 10 = 13 across, 3 down and 6 wide. The
// constructor's factor of 2 shows only in the physical scale, 2 * 3 = 6, and not in the
// coordinates.
TEST (SvgContext, TransformsCompose)
{
    SvgContext context (100, 50, 2.0f);
    context.setOrigin ({ 10, 0 });
    context.addTransform (juce::AffineTransform::scale (3.0f));
    // Origin first, then the scale applies to the painter's coordinates.
    context.fillRect (juce::Rectangle<float> (1, 1, 2, 2));
    EXPECT_FLOAT_EQ (context.getPhysicalPixelScaleFactor(), 6.0f);
    EXPECT_NE (context.svg().find ("d=\"M13 3h6v6h-6Z\""), std::string::npos);
}

// An empty clip must suppress fills and strokes alike, unlike a missing clip, which limits
// nothing. The state is saved first because further clipping could only shrink the region, not
// bring it back.
TEST (SvgContext, ClipOutsideCanvasIsEmptyAndDrawsNothingUntilRestored)
{
    SvgContext context (100, 50, 1.0f);
    context.saveState();
    EXPECT_FALSE (context.clipToRectangle ({ 200, 200, 10, 10 }));
    EXPECT_TRUE (context.isClipEmpty());
    EXPECT_FALSE (context.clipRegionIntersects ({ 0, 0, 100, 50 }));
    context.fillRect (juce::Rectangle<float> (0, 0, 100, 50));
    context.strokePath ([] { juce::Path p; p.addLineSegment ({ 0, 0, 50, 0 }, 0.0f); return p; }(),
                        juce::PathStrokeType (1.0f), {});
    EXPECT_EQ (context.svg(), kHead100x50 + "</svg>\n");

    context.restoreState();
    EXPECT_FALSE (context.isClipEmpty());
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    EXPECT_EQ (context.svg(), kHead100x50 + "<path d=\"M0 0h10v10h-10Z\" fill=\"#000000\"/>\n</svg>\n");
}

// The first clip would reach down to y = 60 but the canvas ends at 50, leaving a height of 40. The
// second leaves x from 10 to 30 and y from 20 to 25. An empty list leaves no region at all.
TEST (SvgContext, ClipsIntersect)
{
    SvgContext context (100, 50, 1.0f);
    EXPECT_TRUE (context.clipToRectangle ({ 10, 10, 50, 50 }));
    EXPECT_EQ (context.getClipBounds(), juce::Rectangle<int> (10, 10, 50, 40));
    EXPECT_TRUE (context.clipToRectangleList (juce::RectangleList<int> ({ 0, 20, 30, 5 })));
    EXPECT_EQ (context.getClipBounds(), juce::Rectangle<int> (10, 20, 20, 5));
    EXPECT_FALSE (context.clipToRectangleList (juce::RectangleList<int>()));
    EXPECT_TRUE (context.isClipEmpty());
}

TEST (SvgContext, ClipUnderRotationIsTheBoundingBoxOfTheRotatedRectangle)
{
    SvgContext context (100, 100, 1.0f);
    context.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f, 50, 50));
    context.clipToRectangle ({ 40, 40, 20, 20 });

    // The rotated square's corners lie 10·√2 from the centre, on the axes.
    context.fillRect (juce::Rectangle<float> (0, 0, 100, 100));
    const auto svg = context.svg();
    EXPECT_NE (svg.find ("<clipPath id=\"c1\"><rect x=\"35.86\" y=\"35.86\" width=\"28.28\" height=\"28.28\"/></clipPath>"),
               std::string::npos) << svg;
}

TEST (SvgContext, ClipToPathUsesTheMappedBoundingRectangle)
{
    SvgContext context (100, 50, 1.0f);
    juce::Path triangle;
    triangle.addTriangle (0, 0, 10, 0, 0, 10);
    context.clipToPath (triangle, juce::AffineTransform::translation (5, 5));
    EXPECT_EQ (context.getClipBounds(), juce::Rectangle<int> (5, 5, 10, 10));
    // Excluding a rectangle is expected to leave the clip bounds as they were.
    context.excludeClipRectangle ({ 5, 5, 5, 5 });
    EXPECT_EQ (context.getClipBounds(), juce::Rectangle<int> (5, 5, 10, 10));
}

TEST (SvgContext, ClipBoundsAreInThePaintersCoordinates)
{
    SvgContext context (1600, 640, 1.0f);
    context.addTransform (juce::AffineTransform::scale (2.0f));
    EXPECT_EQ (context.getClipBounds(), juce::Rectangle<int> (0, 0, 800, 320));

    SvgContext fractional (100, 50, 1.0f);
    // 100 / 3 = 33.3 and 50 / 3 = 16.7 are not whole, so the bounds must round outwards to 34 by
    // 17; rounding down would lose a visible strip.
    fractional.addTransform (juce::AffineTransform::scale (3.0f));
    EXPECT_EQ (fractional.getClipBounds(), juce::Rectangle<int> (0, 0, 34, 17));
}

// The clip spans 10 to 30 in both directions. One unit of overlap is enough, while a shared edge
// at 30, a rectangle of zero width inside the clip and a shared corner at 10 are not.
TEST (SvgContext, ClipRegionIntersectsNeedsPositiveOverlap)
{
    SvgContext context (100, 50, 1.0f);
    context.clipToRectangle ({ 10, 10, 20, 20 });
    EXPECT_TRUE (context.clipRegionIntersects ({ 29, 29, 5, 5 }));
    EXPECT_FALSE (context.clipRegionIntersects ({ 30, 10, 5, 5 }));
    EXPECT_FALSE (context.clipRegionIntersects ({ 15, 15, 0, 5 }));
    EXPECT_FALSE (context.clipRegionIntersects ({ 0, 0, 10, 10 }));
}

// The three rectangles have equal attributes, yet the layer's start and end must each close the
// gathered path, or painting would land on the wrong side of the group's tags. The last rectangle
// is back at x = 0, so ending the layer also drops the translation made inside it.
TEST (SvgContext, TransparencyLayerWrapsItsPaintingInAGroup)
{
    SvgContext context (100, 50, 1.0f);
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    context.beginTransparencyLayer (0.5f);
    context.addTransform (juce::AffineTransform::translation (1, 0));
    context.restoreState(); // cannot remove the layer's state
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    context.endTransparencyLayer();
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));

    EXPECT_EQ (context.svg(), kHead100x50
                                  + "<path d=\"M0 0h10v10h-10Z\" fill=\"#000000\"/>\n"
                                    "<g opacity=\"0.5\">\n"
                                    "<path d=\"M1 0h10v10h-10Z\" fill=\"#000000\"/>\n"
                                    "</g>\n"
                                    "<path d=\"M0 0h10v10h-10Z\" fill=\"#000000\"/>\n"
                                    "</svg>\n");
}

TEST (SvgContext, FontAndFillBelongToTheState)
{
    SvgContext context (100, 50, 1.0f);
    context.setFont (juce::Font (30.0f));
    context.saveState();
    context.setFont (juce::Font (12.0f));
    context.setFill (juce::Colours::red);
    context.setOpacity (0.5f);
    EXPECT_FLOAT_EQ (context.getFont().getHeight(), 12.0f);
    context.restoreState();
    EXPECT_FLOAT_EQ (context.getFont().getHeight(), 30.0f);
    context.fillRect (juce::Rectangle<float> (0, 0, 10, 10));
    // The closing "/>" right after the colour rules out a leftover fill-opacity from the inner
    // state.
    EXPECT_NE (context.svg().find ("fill=\"#000000\"/>"), std::string::npos);
    EXPECT_NE (context.getPreferredImageTypeForTemporaryImages(), nullptr);
}

} // namespace
} // namespace orvello::meter
