// Draws the picture of a generated piece of music, as PNG and SVG, keeps both in the build
// folder for a person to look at, and checks that an outside SVG renderer draws what JUCE draws.

#include "measure/sources/JuceSourceFactory.h"
#include "measure/TrackMeasurer.h"
#include "measure/picture/LoudnessPicture.h"
#include "measure/picture/PictureWriter.h"

#include "measure/picture/tests/PictureFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <unistd.h>

namespace orvello::meter
{
namespace
{

const ServiceCatalog& catalog()
{
    return testing::standardServices();
}

/** 24 s of a beat with a bass line, chords and hi-hats that grows louder and clips at the end. */
void writeMusic (const juce::File& file)
{
    constexpr double rate = 44100.0;
    constexpr int frames = (int) (24 * rate);
    juce::AudioBuffer<float> buffer (2, frames);
    std::mt19937 noise (7);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod (t, 0.5);
        const double kick = std::sin (twoPi * (55.0 + 60.0 * std::exp (-beat * 30.0)) * beat) * std::exp (-beat * 9.0);
        const double hat = std::fmod (t + 0.25, 0.5) < 0.03 ? white (noise) * 0.25 : 0.0;
        const double chord = (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t))
                           * 0.12 * (0.6 + 0.4 * std::sin (twoPi * 0.25 * t));
        const double swell = t < 4.0 ? 0.2 + 0.2 * t : (t < 18.0 ? 1.0 : 1.6);
        const double mono = (0.55 * kick + chord) * swell;
        buffer.setSample (0, i, (float) juce::jlimit (-1.0, 1.0, mono + hat));
        buffer.setSample (1, i, (float) juce::jlimit (-1.0, 1.0, mono * 0.9 - hat));
    }

    ASSERT_TRUE (testing::writeWave (file, buffer, rate));
}

juce::Image renderWithRsvg (const juce::File& svg, const juce::File& png)
{
    juce::ChildProcess rsvg;
    if (! rsvg.start (juce::StringArray { "rsvg-convert", "-o", png.getFullPathName(), svg.getFullPathName() }))
        return {};
    rsvg.readAllProcessOutput();
    if (! rsvg.waitForProcessToFinish (60000) || rsvg.getExitCode() != 0)
        return {};
    return juce::ImageFileFormat::loadFrom (png);
}

int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

TEST (MusicPicture, PngAndSvgOfARealTrackAgree)
{
    const auto folder = juce::File (VANTREL_BINARY_DIR).getChildFile ("artefacts");
    // Tests run side by side: another may make the folder first, which counts as made.
    folder.createDirectory();
    ASSERT_TRUE (folder.isDirectory());
    struct Scratch
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile("music-picture-" + juce::String(::getpid()), "");
        ~Scratch() { folder.deleteRecursively(); }
    } scratch;
    ASSERT_TRUE (scratch.folder.createDirectory());
    const auto audio = scratch.folder.getChildFile ("generated-music.wav");
    writeMusic (audio);

    JuceSourceFactory factory;
    TrackMeasurer measurer (factory, catalog());
    const auto outcome = measurer.measure (audio.getFullPathName().toStdString(), nullptr);
    ASSERT_TRUE (outcome.measured.has_value()) << outcome.error;
    const auto& measured = *outcome.measured;
    ASSERT_TRUE (measured.report.integrated.has_value());

    LoudnessPicture picture (measured, &catalog().services().front(), "Mirrowen Vantrel");

    const auto pngFile = folder.getChildFile ("picture-of-music.png");
    const auto svgFile = folder.getChildFile ("picture-of-music.svg");
    pngFile.deleteFile();
    svgFile.deleteFile();
    {
        juce::FileOutputStream png (pngFile), svg (svgFile);
        ASSERT_TRUE (PngWriter (1.0f).write (picture, 1600, 640, png));
        ASSERT_TRUE (SvgWriter().write (picture, 1600, 640, svg));
    }

    const auto raster = juce::ImageFileFormat::loadFrom (pngFile);
    const auto outside = renderWithRsvg (svgFile, folder.getChildFile ("picture-of-music-rsvg.png"));
    ASSERT_TRUE (raster.isValid());
    ASSERT_TRUE (outside.isValid()) << "rsvg-convert could not draw the SVG";
    ASSERT_EQ (outside.getWidth(), raster.getWidth());
    ASSERT_EQ (outside.getHeight(), raster.getHeight());
    EXPECT_LT (svgFile.getSize(), 4 * 1024 * 1024);

    // Regions of flat colour agree exactly; over the whole picture most pixels agree closely
    // (edges are antialiased differently by the two renderers).
    for (const auto [x, y] : { std::pair { 5, 5 }, std::pair { 1590, 630 }, std::pair { 800, 100 } })
        EXPECT_LE (distance (outside.getPixelAt (x, y), raster.getPixelAt (x, y)), 2) << x << "," << y;

    int close = 0, total = 0;
    for (int y = 0; y < raster.getHeight(); y += 3)
        for (int x = 0; x < raster.getWidth(); x += 3, ++total)
            close += distance (outside.getPixelAt (x, y), raster.getPixelAt (x, y)) <= 24 ? 1 : 0;
    EXPECT_GT (close, total * 95 / 100);
}

} // namespace
} // namespace orvello::meter
