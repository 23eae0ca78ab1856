/*
 * Checks the brand drawings and the BrandMark component by comparing layout numbers, painted
 * pixels and simulated mouse input. The layout tests call layout with a height and need no window;
 * the paint tests render into transparent images, so that a non-zero alpha means something was
 * drawn there. Only the click test puts the mark on screen, through OnScreen, and it sets openPage
 * to a recorder to see which address it is given.
 */
#include "GuiTestSupport.h"

#include "appkit/brand/BrandColours.h"
#include "appkit/brand/MakerMark.h"
#include "appkit/brand/Wordmark.h"
#include "appkit/chrome/BrandMark.h"

namespace korvane::appkit::chrome
{
namespace
{

// Registered while statics are initialised, before the tests run; the test framework takes
// ownership and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new testing::GuiEnvironment);

ProductCard cardOf (std::string_view maker, std::string_view product)
{
    return { maker, product, "vantrel", "https://example.org/vantrel", "vantrel", "Vantrel" };
}

TEST (Brand, WordmarkAndMakerMarkAreBuiltIn)
{
    ASSERT_NE (brand::wordmarkTypeface(), nullptr);
    EXPECT_EQ (brand::wordmarkTypeface()->getName(), "Michroma");
    EXPECT_EQ (brand::wordmarkFont (20.0f).getHeight(), 20.0f);

    auto* mark = brand::mirrowenMark();
    ASSERT_NE (mark, nullptr);
    // Pointers are compared, not pictures: white hands back the untinted drawing itself, and
    // asking twice for one colour gives the same object.
    EXPECT_EQ (brand::mirrowenMarkIn (juce::Colours::white), mark);

    auto* violet = brand::mirrowenMarkIn (brand::violet);
    ASSERT_NE (violet, nullptr);
    EXPECT_NE (violet, mark);
    EXPECT_EQ (brand::mirrowenMarkIn (brand::violet), violet);
    EXPECT_NE (brand::mirrowenMarkIn (brand::orange), violet);
}

TEST (Brand, TintingColoursTheThreeGreys)
{
    const juce::Colour ink (0xff80a0ff);
    auto* tinted = brand::mirrowenMarkIn (ink);
    ASSERT_NE (tinted, nullptr);

    juce::Image image (juce::Image::ARGB, 85, 86, true);
    {
        juce::Graphics g (image);
        tinted->drawWithin (g, { 0.0f, 0.0f, 85.0f, 86.5f }, juce::RectanglePlacement::stretchToFit, 1.0f);
    }

    // A white part, a light grey part and a dark grey part of the drawing.
    EXPECT_EQ (image.getPixelAt (25, 60).getARGB(), ink.getARGB());
    const auto light = image.getPixelAt (76, 60);
    // Each grey scales the ink: blue 255 gives about 204 in the light part and 115 in the dark
    // one, and red 128 gives about 58 there.
    EXPECT_NEAR (light.getFloatBlue(), ink.getFloatBlue() * 0.8f, 0.01f);
    const auto dark = image.getPixelAt (42, 62);
    EXPECT_NEAR (dark.getFloatBlue(), ink.getFloatBlue() * 0.45f, 0.01f);
    EXPECT_NEAR (dark.getFloatRed(), ink.getFloatRed() * 0.45f, 0.01f);
}

TEST (BrandMark, LaysOutInABlisterAtFortyPixels)
{
    BrandMark mark (cardOf ("Mirrowen", "Vantrel"), {});
    mark.inset = 5.0f;

    const auto l = mark.layout (40);
    ASSERT_TRUE (l.valid);
    // The mark's side is the height less 11, so 40 gives 29; the text starts 18 further on, at 5 +
    // 29 + 18 = 52.
    EXPECT_EQ (l.markBox, juce::Rectangle<float> (5.0f, 5.0f, 29.0f, 29.0f));
    EXPECT_FLOAT_EQ (l.textX, 52.0f);
    EXPECT_FLOAT_EQ (l.textTop, 5.0f);
    EXPECT_GT (l.makerHeight, 0.0f);

    mark.setCompact (true);
    const auto c = mark.layout (40);
    // Compact shrinks the space before the text from 18 to 10: 5 + 29 + 10 = 44.
    EXPECT_FLOAT_EQ (c.textX, 44.0f);
    EXPECT_EQ (c.logoBox, c.markBox);
    EXPECT_EQ (mark.preferredWidth (40), static_cast<int> (std::ceil (29.0f + 10.0f + std::max (c.makerWidth, c.productWidth) + 2.0f)));

    mark.inset.reset();
    // With no inset set, the mark starts at 29 + 18 = 47.
    EXPECT_FLOAT_EQ (mark.layout (40).markBox.getX(), 47.0f);
}

TEST (BrandMark, ProductLineMatchesTheMakerLineWithinItsScale)
{
    // The maker line is about twice as wide as the product line at the same height.
    BrandMark mark (cardOf ("NNNNNNNN", "NNNN"), {});
    auto l = mark.layout (60);
    ASSERT_TRUE (l.valid);
    EXPECT_NEAR (l.widthRatio, 2.0f, 0.15f);
    // Matching widths would need a product line twice the maker's height, but the scale stops at
    // 1.6, so it ends at about 0.8 of the maker's width. clampKind 2 reports that upper limit.
    EXPECT_EQ (l.clampKind, 2);
    EXPECT_FLOAT_EQ (l.productHeight, 1.6f * l.makerHeight);
    EXPECT_LT (l.productWidth, l.makerWidth);

    // Neither 0.8 nor 1e30 changes the scale; it stays at 1.6.
    mark.setProductScale (0.8f);
    EXPECT_FLOAT_EQ (mark.productScale, 1.6f);
    mark.setProductScale (1e30f);
    EXPECT_FLOAT_EQ (mark.productScale, 1.6f);

    mark.setProductScale (2.5f);
    l = mark.layout (60);
    ASSERT_TRUE (l.valid);
    // A limit of 2.5 leaves room for the ratio of 2, so nothing is clamped and the widths match.
    EXPECT_EQ (l.clampKind, 0);
    EXPECT_NEAR (l.productWidth, l.makerWidth, 0.01f);

    BrandMark wideProduct (cardOf ("NN", "NNNNNNNN"), {});
    // The reverse case: the ratio is about 0.25, below the lower limit.
    EXPECT_EQ (wideProduct.layout (60).clampKind, 1);
}

TEST (BrandMark, InvalidLayoutsDrawNothingAndKeepTheirWidth)
{
    struct Case
    {
        const char* maker;
        const char* product;
        int height;
    };

    // Two cases lack a text; the other three have a height that leaves the mark no side, since 11
    // - 11 is 0.
    const Case cases[] = { { "", "Vantrel", 40 }, { "Mirrowen", "", 40 }, { "Mirrowen", "Vantrel", 11 },
                           { "Mirrowen", "Vantrel", 0 }, { "Mirrowen", "Vantrel", -5 } };

    for (const auto& c : cases)
    {
        BrandMark mark (cardOf (c.maker, c.product), {});
        const auto l = mark.layout (c.height);
        EXPECT_FALSE (l.valid) << c.maker << "/" << c.product << "@" << c.height;
        const float side = std::max (static_cast<float> (c.height) - 11.0f, 0.0f);
        // At height 40 this is 2 * (29 + 18) = 94; from 11 down the side is 0 and it stays 36.
        EXPECT_EQ (mark.preferredWidth (c.height), static_cast<int> (std::ceil (2.0f * (side + 18.0f))));

        mark.setBounds (0, 0, 200, std::max (c.height, 1));
        juce::Image image (juce::Image::ARGB, 200, std::max (c.height, 1), true);
        juce::Graphics g (image);
        mark.paintEntireComponent (g, false);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    }
}

TEST (BrandMark, ApostrophesBecomeTypographicAndThePageStays)
{
    BrandMark mark ({ "Maker's", "Tom's Tool", "k", "https://example.org/it's", "k", "K" }, {});
    EXPECT_EQ (mark.makerText, juce::String::fromUTF8 ("Maker’s"));
    EXPECT_EQ (mark.productText, juce::String::fromUTF8 ("Tom’s Tool"));
    // The address keeps its plain apostrophe, since a changed character would name another page.
    EXPECT_EQ (mark.pageAddress, "https://example.org/it's");
}

TEST (BrandMark, PictureKeepsTheMarkInItsBoxAndTheTextsRightOfTextX)
{
    BrandMark mark (cardOf ("Mirrowen", "Vantrel"), {});
    mark.inset = 5.0f;
    mark.setLineInks (kMakerInk, juce::Colours::white);
    mark.setBounds (0, 0, 260, 40);

    juce::Image image (juce::Image::ARGB, 260, 40, true);
    {
        juce::Graphics g (image);
        mark.paintEntireComponent (g, false);
    }
    testing::writeArtefact (image, "k2-brand-mark.png");

    const auto l = mark.layout (40);
    // One pixel of slack allows for smoothed edges.
    const auto box = l.markBox.expanded (1.0f);
    int markPixels = 0, textPixels = 0;

    for (int y = 0; y < 40; ++y)
    {
        for (int x = 0; x < 260; ++x)
        {
            if (image.getPixelAt (x, y).getAlpha() == 0)
                continue;

            if (static_cast<float> (x) < l.textX - 1.0f)
            {
                EXPECT_TRUE (box.contains (static_cast<float> (x), static_cast<float> (y))) << x << "," << y;
                ++markPixels;
            }
            else
            {
                ++textPixels;
            }
        }
    }

    // These floors keep a blank picture from passing.
    EXPECT_GT (markPixels, 200);
    EXPECT_GT (textPixels, 200);
}

TEST (BrandMark, ReleaseInsideOpensThePageOnce)
{
    BrandMark mark (cardOf ("Mirrowen", "Vantrel"), {});
    juce::StringArray opened;
    mark.openPage = [&] (const juce::URL url) { opened.add (url.toString (false)); };
    mark.setBounds (100, 100, 200, 40);
    testing::OnScreen screen (mark);

    screen.move ({ 20.0f, 20.0f });
    EXPECT_TRUE (mark.hovered);
    screen.press ({ 20.0f, 20.0f });
    screen.release ({ 20.0f, 20.0f });
    EXPECT_EQ (opened, juce::StringArray ("https://example.org/vantrel"));

    screen.press ({ 20.0f, 20.0f });
    // x 260 lies outside the 200 wide mark, so this release must not open the page.
    screen.drag ({ 260.0f, 20.0f });
    screen.release ({ 260.0f, 20.0f });
    EXPECT_EQ (opened.size(), 1);

    mark.openPage = nullptr;
    screen.press ({ 20.0f, 20.0f });
    screen.release ({ 20.0f, 20.0f });
    EXPECT_EQ (opened.size(), 1);
}

} // namespace
} // namespace korvane::appkit::chrome
