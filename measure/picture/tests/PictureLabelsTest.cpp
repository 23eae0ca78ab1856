// Draws pictures of generated programmes as PNG files, reads them back and checks every label of
// the plot pixel by pixel: inside its box only the label itself may show (no grid line, target or
// ceiling line, curve or wave runs through it), and the loudness scale carries its unit.

#include "measure/sources/JuceSourceFactory.h"
#include "measure/TrackMeasurer.h"
#include "measure/picture/LoudnessPicture.h"
#include "measure/picture/PictureWriter.h"
#include "measure/picture/Theme.h"

#include "measure/picture/tests/PictureFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

const Service* serviceOf (const std::string& key)
{
    for (const auto& service : catalog().services())
        if (service.key == key)
            return &service;
    return nullptr;
}

/** A stereo programme: low-passed noise, a chord and a kick every half second, scaled over time by
    a gain in dB. */
void writeProgramme (const juce::File& file, double seconds, const std::function<double (double)>& gainDb)
{
    constexpr double rate = 44100.0;
    const int frames = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (2, frames);
    std::mt19937 noise (11);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    const double twoPi = juce::MathConstants<double>::twoPi;
    double low = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        low += 0.08 * (white (noise) - low);
        const double beat = std::fmod (t, 0.5);
        const double kick = std::sin (twoPi * (55.0 + 60.0 * std::exp (-beat * 30.0)) * beat) * std::exp (-beat * 9.0);
        const double chord = (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.2 * t) + std::sin (twoPi * 329.6 * t)) * 0.1;
        const double gain = std::pow (10.0, gainDb (t) / 20.0);
        const double mono = (0.35 * kick + chord + 1.5 * low) * gain;
        buffer.setSample (0, i, (float) juce::jlimit (-1.0, 1.0, mono));
        buffer.setSample (1, i, (float) juce::jlimit (-1.0, 1.0, mono * 0.92));
    }

    ASSERT_TRUE (testing::writeWave (file, buffer, rate));
}

struct Case
{
    const char* name;
    double seconds;
    std::function<double (double)> gainDb;
    const char* service; // empty: no service
    int width, height;
    float scale;
    std::vector<const char*> labels; // besides the maximum's, exactly as drawn
};

const Case kCases[] = {
    // Swells from quiet to loud: the curves cross the −30 and −20 LUFS labels and the target line
    // runs through the −12 dB label.
    { "swell", 30.0, [] (double t) { return -20.0 + 0.6 * t; }, "spotify", 1600, 640, 1.0f,
      { "−6 dB", "−12 dB", "−10 LUFS", "−20 LUFS", "−30 LUFS", "TP −1.0", "Spotify  −14 LUFS" } },
    // Steady and loud under a −11 LUFS target and a −2 dBTP ceiling: the curves run by −10 LUFS.
    { "loud", 20.0, [] (double) { return 1.0; }, "spotifyLoud", 1600, 640, 1.0f,
      { "−6 dB", "−12 dB", "−10 LUFS", "−20 LUFS", "−30 LUFS", "TP −2.0", "Spotify Loud  −11 LUFS" } },
    // Quiet, no service: no target, ceiling or maximum labels, only the grid and the scale.
    { "quiet", 20.0, [] (double t) { return -24.0 + 3.0 * std::sin (t); }, "", 1600, 640, 1.0f, { "−6 dB", "−12 dB", "−10 LUFS", "−20 LUFS", "−30 LUFS" } },
    // A short-term maximum just above the target near the end, where the target's label is.
    { "late-maximum", 30.0, [] (double t) { return t < 26.0 ? -6.6 : -3.0; }, "spotify", 1600, 640, 1.0f,
      { "−6 dB", "−12 dB", "−10 LUFS", "−20 LUFS", "−30 LUFS", "TP −1.0", "Spotify  −14 LUFS" } },
    // The same swell twice as sharp; and at the smallest size, where the decibel labels give way to
    // the ceiling's and the −10 LUFS label to the maximum's.
    { "swell-sharp", 30.0, [] (double t) { return -20.0 + 0.6 * t; }, "appleMusic", 1600, 640, 2.0f,
      { "−6 dB", "−12 dB", "−10 LUFS", "−20 LUFS", "−30 LUFS", "TP −1.0", "Apple Music  −16 LUFS" } },
    { "swell-small", 30.0, [] (double t) { return -20.0 + 0.6 * t; }, "spotify", 640, 300, 1.0f,
      { "−20 LUFS", "−30 LUFS", "TP −1.0", "Spotify  −14 LUFS" } },
};

struct Scratch
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("picture-labels-" + juce::String (::getpid()), "");
    ~Scratch() { folder.deleteRecursively(); }
};

class PictureLabels : public ::testing::TestWithParam<Case>
{
};

TEST_P (PictureLabels, NothingRunsThroughALabelAndTheLoudnessScaleHasItsUnit)
{
    const auto& ask = GetParam();
    const auto artefacts = juce::File (VANTREL_BINARY_DIR).getChildFile ("artefacts");
    artefacts.createDirectory(); // another test may have made it first
    Scratch scratch;
    ASSERT_TRUE (scratch.folder.createDirectory());
    const auto audio = scratch.folder.getChildFile ("programme.wav");
    writeProgramme (audio, ask.seconds, ask.gainDb);

    JuceSourceFactory factory;
    TrackMeasurer measurer (factory, catalog());
    const auto outcome = measurer.measure (audio.getFullPathName().toStdString(), nullptr);
    ASSERT_TRUE (outcome.measured.has_value()) << outcome.error;
    const auto& measured = *outcome.measured;
    ASSERT_TRUE (measured.report.shortTermMax.has_value());

    const Service* service = *ask.service != 0 ? serviceOf (ask.service) : nullptr;
    ASSERT_TRUE (service != nullptr || *ask.service == 0);
    LoudnessPicture picture (measured, service, "Labels");
    const auto pngFile = artefacts.getChildFile (juce::String ("picture-labels-") + ask.name + ".png");
    pngFile.deleteFile();
    {
        auto writer = PictureWriter::forFile (pngFile, ask.scale);
        juce::FileOutputStream out (pngFile);
        ASSERT_TRUE (writer != nullptr && writer->write (picture, ask.width, ask.height, out));
    }
    const auto png = juce::ImageFileFormat::loadFrom (pngFile);
    ASSERT_TRUE (png.isValid());

    // The texts the picture labels, exactly, and the maximum's with a service.
    std::vector<juce::String> expected;
    for (const auto* text : ask.labels)
        expected.push_back (juce::String::fromUTF8 (text));
    if (service != nullptr)
        expected.push_back ("max " + juce::String (*measured.report.shortTermMax, 1).replace ("-", juce::String::fromUTF8 ("−")));

    const auto& labels = picture.plotPainter().labelsDrawn();
    juce::StringArray drawnTexts;
    for (const auto& label : labels)
        drawnTexts.add (label.text);
    for (const auto& text : expected)
        EXPECT_TRUE (drawnTexts.contains (text)) << ask.name << ": no label " << text << " among " << drawnTexts.joinIntoString (" | ");

    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto& label = labels[i];
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE (label.area.intersects (labels[j].area)) << ask.name << ": " << label.text << " meets " << labels[j].text;

        // The label drawn alone, over the lane, at the picture's scale.
        juce::Image alone (juce::Image::ARGB, png.getWidth(), png.getHeight(), true);
        {
            juce::Graphics g (alone);
            g.fillAll (theme::kLane);
            g.addTransform (juce::AffineTransform::scale (ask.scale));
            label.paint (g);
        }

        const auto mask = label.maskOf();
        ASSERT_GT (mask.getWidth() * mask.getHeight(), 0) << label.text;
        int differing = 0;
        std::string first;
        const int s = (int) ask.scale;
        for (int y = mask.getY() * s; y < mask.getBottom() * s; ++y)
            for (int x = mask.getX() * s; x < mask.getRight() * s; ++x)
                if (png.getPixelAt (x, y) != alone.getPixelAt (x, y) && differing++ == 0)
                    first = std::to_string (x) + "," + std::to_string (y);
        EXPECT_EQ (differing, 0) << ask.name << ": something drawn through the label " << label.text << ", first at " << first;
    }
}

INSTANTIATE_TEST_SUITE_P (Programmes, PictureLabels, ::testing::ValuesIn (kCases),
                          [] (const auto& info) {
                              return juce::String (info.param.name).replace ("-", "_").toStdString();
                          });

} // namespace
} // namespace orvello::meter
