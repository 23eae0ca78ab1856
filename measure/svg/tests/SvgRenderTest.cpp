// Renders documents written by SvgContext with an outside SVG renderer (rsvg-convert) and
// compares the pixels with JUCE's own software rendering of the same painting.

#include "measure/svg/SvgContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace orvello::meter
{
namespace
{

// The document and the reference image share this size, so a probe's x and y name the same pixel
// in both.
constexpr int kWidth = 160;
constexpr int kHeight = 80;

// Both contexts are painted by these same calls, so a differing pixel comes from the drawing back
// end and not from the scene.
void paintScene (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101418));

    g.setColour (juce::Colour (0xffe03020));
    g.fillRect (10, 10, 40, 30);

    {
        juce::Graphics::ScopedSaveState state (g);
        // The clip spans x 60 to 90 and the ellipse x 50 to 110, so x = 95 lies in the ellipse but
        // must stay background. The saved state ends with the block; otherwise the clip would also
        // swallow the gradient and everything after it.
        g.reduceClipRegion (60, 10, 30, 30);
        g.setColour (juce::Colour (0xff20c040));
        g.fillEllipse (50.0f, 0.0f, 60.0f, 60.0f);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::white, 100, 0, juce::Colours::black, 150, 0, false));
    g.fillRect (100, 10, 50, 30);

    // Half of blue over the ground gives (16/2, 20/2, (24+255)/2), about (8, 10, 139), which is
    // the 080a8b the probe expects.
    g.beginTransparencyLayer (0.5f);
    g.setColour (juce::Colours::blue);
    g.fillRect (10, 50, 40, 20);
    g.endTransparencyLayer();

    g.setColour (juce::Colours::yellow);
    g.drawLine (60.0f, 60.0f, 150.0f, 60.0f, 4.0f);

    // Moves the text box to y 64 to 80, the rows counted at the end of the test. The transform is
    // not undone, so anything painted after it would move too.
    g.addTransform (juce::AffineTransform::translation (0, 64));
    g.setColour (juce::Colours::white);
    g.setFont (14.0f);
    g.drawText ("Loud", juce::Rectangle<int> (60, 0, 90, 16), juce::Justification::centredLeft);
}

// Gives a null image if writing, starting, converting or loading fails; the caller tests for that
// with isValid().
juce::Image renderWithRsvg (const std::string& svg, const juce::File& folder)
{
    const auto svgFile = folder.getChildFile ("scene.svg");
    const auto pngFile = folder.getChildFile ("scene.png");
    if (! svgFile.replaceWithData (svg.data(), svg.size()))
        return {};

    juce::ChildProcess rsvg;
    if (! rsvg.start (juce::StringArray { "rsvg-convert", "-o", pngFile.getFullPathName(), svgFile.getFullPathName() }))
        return {};
    // Draining the output before waiting keeps the child from blocking on a full pipe.
    rsvg.readAllProcessOutput();
    if (! rsvg.waitForProcessToFinish (20000) || rsvg.getExitCode() != 0)
        return {};

    return juce::ImageFileFormat::loadFrom (pngFile);
}

// Largest difference over red, green and blue, alpha left out: (16, 20, 24) against (18, 20, 23)
// gives 2.
int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

class SvgRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile("svg-render-" + juce::String(::getpid()), "");
        ASSERT_TRUE (folder.createDirectory());
    }

    // SVG_KEEP set to any value, even an empty one, keeps the folder for inspection.
    void TearDown() override { if (std::getenv ("SVG_KEEP") == nullptr) folder.deleteRecursively(); }

    juce::File folder;
};

TEST_F (SvgRender, OutsideRendererDrawsWhatJuceDraws)
{
    SvgContext context (kWidth, kHeight, 1.0f);
    {
        juce::Graphics g (context);
        paintScene (g);
    }

    juce::Image reference (juce::Image::ARGB, kWidth, kHeight, true);
    {
        juce::Graphics g (reference);
        paintScene (g);
    }

    const auto rendered = renderWithRsvg (context.svg(), folder);
    ASSERT_TRUE (rendered.isValid()) << "rsvg-convert could not render the document";
    ASSERT_EQ (rendered.getWidth(), kWidth);
    ASSERT_EQ (rendered.getHeight(), kHeight);

    struct Probe { int x, y; juce::Colour expected; };
    const Probe probes[] = {
        { 2, 2, juce::Colour (0xff101418) },     // background
        { 30, 25, juce::Colour (0xffe03020) },   // plain rectangle
        { 75, 25, juce::Colour (0xff20c040) },   // the ellipse inside the clip
        { 95, 25, juce::Colour (0xff101418) },   // the ellipse cut away by the clip
        { 30, 60, juce::Colour (0xff080a8b) },   // half-transparent blue over the ground
        { 100, 60, juce::Colours::yellow },      // thick line
        { 100, 45, juce::Colour (0xff101418) },
    };

    for (const auto& probe : probes)
    {
        const auto got = rendered.getPixelAt (probe.x, probe.y);
        // The fixed colour catches an error that both renderings share, which the comparison with
        // the reference could not show.
        EXPECT_LE (distance (got, probe.expected), 3) << probe.x << "," << probe.y << " " << got.toDisplayString (true);
        EXPECT_LE (distance (got, reference.getPixelAt (probe.x, probe.y)), 3) << probe.x << "," << probe.y;
    }

    // The gradient runs from white to black across its rectangle in both renderings.
    for (int x = 102; x < 150; x += 8)
        EXPECT_LE (distance (rendered.getPixelAt (x, 25), reference.getPixelAt (x, 25)), 6) << x;
    // The centre of pixel 102 is 2.5/50 along the ramp, so about 0.95 bright; that of pixel 148 is
    // 48.5/50 along, about 0.03.
    EXPECT_GT (rendered.getPixelAt (102, 25).getBrightness(), 0.9f);
    EXPECT_LT (rendered.getPixelAt (148, 25).getBrightness(), 0.1f);

    // The text covers about the same pixels: count bright pixels in its row.
    auto brightIn = [] (const juce::Image& image)
    {
        int count = 0;
        for (int y = 64; y < 80; ++y)
            for (int x = 60; x < 150; ++x)
                count += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
        return count;
    };
    const auto expectedText = brightIn (reference);
    // Without this floor, two renderings with no text at all would agree at zero and pass.
    EXPECT_GT (expectedText, 40);
    EXPECT_NEAR (brightIn (rendered), expectedText, expectedText / 5);
}

} // namespace
} // namespace orvello::meter
