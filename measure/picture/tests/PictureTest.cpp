/*
 * Draws made-up measurements as loudness pictures and checks the PNG and SVG that come out,
 * without decoding audio. measuredAt builds a report in memory and has the catalogue judge it; a
 * LoudnessPicture is then made over that result, and a writer or renderPicture turns it into bytes
 * or pixels. PNG results are checked by size and single pixels. SVG results are searched as text
 * for fill colours, which works because one colour stands for one kind of content, such as the
 * main text or the verdict line. The other tests feed the writers refusing streams, non-finite
 * values and impossible sizes.
 */
#include "measure/picture/LoudnessPicture.h"
#include "measure/picture/PictureWriter.h"
#include "measure/svg/SvgContext.h"

#include "measure/picture/tests/PictureFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvello::meter
{
namespace
{

// Counts matches that don't overlap, since the search resumes behind each hit. The part must not
// be empty, or the position would never advance.
size_t countOf (const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++count;
    return count;
}

const ServiceCatalog& catalog()
{
    return testing::standardServices();
}

/** A measured track of 20 s at the given loudness, with curves and columns, judged by the
    standard services. */
Measured measuredAt (double integrated, const std::string& file = "music/song.wav")
{
    // The readings are derived from the one argument, so they agree with each other: at −10 LUFS
    // the short-term maximum is −7, the momentary maximum −5 and the PLR −1 − (−10) = 9.
    Measured measured;
    measured.file = file;
    auto& report = measured.report;
    report.sampleRate = 48000.0;
    report.channels = 2;
    report.seconds = 20.0;
    report.integrated = integrated;
    report.truePeak = -1.0;
    report.lra = 6.2;
    report.shortTermMax = integrated + 3.0;
    report.momentaryMax = integrated + 5.0;
    report.plr = -1.0 - integrated;
    // 200 values over 20 s make ten a second. Value 120 alone reaches integrated + 3, matching
    // shortTermMax; the others swing by at most 2.
    for (int i = 0; i < 200; ++i)
    {
        report.momentary.push_back ((float) (integrated + 4.0 * std::sin (i * 0.3)));
        report.shortTerm.push_back ((float) (integrated + (i == 120 ? 3.0 : 2.0 * std::sin (i * 0.05))));
    }
    report.waveColumnSeconds = 0.01;
    // 2000 columns of 0.01 s cover the same 20 s as the curves.
    for (int i = 0; i < 2000; ++i)
    {
        const float level = 0.3f + 0.3f * (float) std::abs (std::sin (i * 0.01));
        report.columns.push_back ({ level, level * 0.8f, level * 0.5f, 0.02f, 0.01f, 0.001f * (i % 7) });
    }
    // Judging comes last because the verdicts are worked out from the finished report.
    measured.verdicts = catalog().judge (report);
    return measured;
}

// Takes whichever service the catalogue lists first, so the tests that expect a −14 LUFS target
// depend on that order.
const Service& spotify()
{
    return catalog().services().front();
}

std::string svgOf (LoudnessPicture& picture, int width, int height)
{
    juce::MemoryOutputStream out;
    // A function that returns a value can't use ASSERT_TRUE, so a failed write is recorded here
    // and the caller still gets whatever text was written.
    EXPECT_TRUE (SvgWriter().write (picture, width, height, out));
    return out.toString().toStdString();
}

TEST (PictureWriter, ChoosesByExtensionIgnoringCase)
{
    EXPECT_NE (dynamic_cast<PngWriter*> (PictureWriter::forFile (juce::File ("/tmp/a.PNG"), 1.0f).get()), nullptr);
    EXPECT_NE (dynamic_cast<SvgWriter*> (PictureWriter::forFile (juce::File ("/tmp/a.svg"), 1.0f).get()), nullptr);
    EXPECT_NE (dynamic_cast<SvgWriter*> (PictureWriter::forFile (juce::File ("/tmp/a.Svg"), 2.0f).get()), nullptr);
    // Only the last extension counts, so a.png.txt is refused, and so is a file merely called png.
    for (const char* path : { "/tmp/a.jpg", "/tmp/a.png.txt", "/tmp/a", "/tmp/png" })
        EXPECT_EQ (PictureWriter::forFile (juce::File (path), 1.0f), nullptr) << path;
}

TEST (PictureWriter, PngSizeFollowsTheScaleAndSvgTheLogicalSize)
{
    const auto measured = measuredAt (-10.0);
    LoudnessPicture picture (measured, &spotify(), "Mirrowen Vantrel");

    // The third case has a fractional result: 641 × 1.25 = 801.25 gives 801 pixels, while 300 ×
    // 1.25 is exactly 375.
    for (const auto& [width, height, scale, pixelsWide, pixelsHigh] :
         { std::tuple { 1600, 640, 1.0f, 1600, 640 }, std::tuple { 1600, 640, 2.0f, 3200, 1280 },
           std::tuple { 641, 300, 1.25f, 801, 375 } })
    {
        juce::MemoryOutputStream out;
        ASSERT_TRUE (PngWriter (scale).write (picture, width, height, out));
        const auto image = juce::ImageFileFormat::loadFrom (out.getData(), out.getDataSize());
        EXPECT_EQ (image.getWidth(), pixelsWide);
        EXPECT_EQ (image.getHeight(), pixelsHigh);
    }

    const auto svg = svgOf (picture, 1600, 640);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this header.
    EXPECT_EQ (svg.rfind ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"640\" viewBox=\"0 0 1600 640\">\n", 0), 0u);
    // The closing tag and its newline are seven characters.
    EXPECT_EQ (svg.substr (svg.size() - 7), "</svg>\n");
}

TEST (PictureWriter, RenderedPictureHasTheGroundEverywhereAtTheEdges)
{
    const auto measured = measuredAt (-10.0);
    LoudnessPicture picture (measured, &spotify(), "Mirrowen Vantrel");
    const auto image = renderPicture (picture, 800, 400, 1.0f);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xff090613));
    // The last pixel of an 800 by 400 picture, which shows that the ground reaches the far corner
    // too.
    EXPECT_EQ (image.getPixelAt (799, 399), juce::Colour (0xff090613));
    EXPECT_EQ (image.getPixelAt (30, 390), juce::Colour (0xff090613));
}

// Stands in for an output that accepts nothing, such as a full disk: each write reports failure
// and the position stays at 0.
class RefusingStream : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return 0; }
    bool write (const void*, size_t) override { return false; }
};

// Both writers must pass the stream's refusal on as false instead of reporting a picture that was
// never stored. Each gets a stream of its own.
TEST (PictureWriter, RefusingStreamFailsBothWriters)
{
    const auto measured = measuredAt (-10.0);
    LoudnessPicture picture (measured, nullptr, "t");
    RefusingStream png, svg;
    EXPECT_FALSE (PngWriter (1.0f).write (picture, 640, 300, png));
    EXPECT_FALSE (SvgWriter().write (picture, 640, 300, svg));
}

TEST (PictureWriter, HugeAndNonFiniteValuesDrawOnlyFiniteShapes)
{
    // What a float WAV can hold: infinities, not-a-numbers and magnitudes far past full scale,
    // in the wave columns and in the loudness curves and readings measured from them.
    auto measured = measuredAt (-10.0);
    auto& report = measured.report;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = { inf, -inf, nan, 3e38f, -3e38f, 1e30f };
    for (size_t i = 0; i < report.columns.size(); ++i)
    {
        // The shifted indices put different odd values side by side in one column. Column 0 gets
        // inf, −inf, nan, inf, 3e38 and −3e38, and the pattern repeats every six columns.
        const float v = odd[i % 6];
        report.columns[i] = { v, odd[(i + 1) % 6], odd[(i + 2) % 6], v, odd[(i + 3) % 6], odd[(i + 4) % 6] };
    }
    for (size_t i = 0; i < report.shortTerm.size(); ++i)
    {
        // Every third value is huge but finite, so the curves alternate between points that can be
        // placed and points that can't. The offsets differ, so at any index at most one of the two
        // curves has its finite reading of several hundred. Both curves hold 200 values, which
        // lets one loop index both.
        report.shortTerm[i] = i % 3 == 0 ? 746.3f : odd[i % 6];
        report.momentary[i] = i % 3 == 1 ? 770.5f : odd[(i + 3) % 6];
    }
    report.integrated = 740.9;
    report.shortTermMax = 760.0;
    report.momentaryMax = 770.5;
    report.truePeak = 770.5;
    // The verdicts from measuredAt belong to −10 LUFS and must be renewed after the readings
    // change.
    measured.verdicts = catalog().judge (report);
    LoudnessPicture picture (measured, &spotify(), "Mirrowen Vantrel");

    const auto svg = svgOf (picture, 1600, 640);
    // The whole document is searched, so a single bad coordinate anywhere fails the test. An
    // exponent such as 1e+30 would reveal a value that was finite but not limited to the picture.
    EXPECT_EQ (svg.find ("nan"), std::string::npos);
    EXPECT_EQ (svg.find ("inf"), std::string::npos);
    EXPECT_EQ (svg.find ("e+"), std::string::npos) << "no coordinate far outside the picture";
    const auto image = renderPicture (picture, 1600, 640, 1.0f);
    EXPECT_EQ (image.getWidth(), 1600);
}

// At four bytes a pixel the image would need 32000 × 32000 × 4 = 4,096,000,000 bytes, more than a
// signed 32-bit integer can count. The failure has to show as false or an invalid image, not as a
// crash.
TEST (PictureWriter, PictureTooLargeForMemoryFailsBeforePainting)
{
    const auto measured = measuredAt (-10.0);
    LoudnessPicture picture (measured, &spotify(), "Mirrowen Vantrel");
    juce::MemoryOutputStream out;
    // 32000 by 32000 pixels: 4 GiB of them.
    EXPECT_FALSE (PngWriter (4.0f).write (picture, 8000, 8000, out));
    // Nothing may reach the stream before the failure, so the caller isn't left with the beginning
    // of a PNG.
    EXPECT_EQ (out.getDataSize(), 0u);
    EXPECT_FALSE (renderPicture (picture, 8000, 8000, 4.0f).isValid());
    // A picture without width gets the same answer as one that is too large.
    EXPECT_FALSE (renderPicture (picture, 0, 300, 1.0f).isValid());
}

// Both separators count on every platform and the last of either kind wins: in x/y\z.flac that is
// the backslash. A name without separators comes back whole.
TEST (LoudnessPicture, FileNameAfterTheLastSlashOrBackslash)
{
    EXPECT_EQ (LoudnessPicture::fileNameOf ("music/a.wav"), "a.wav");
    EXPECT_EQ (LoudnessPicture::fileNameOf ("music\\a.wav"), "a.wav");
    EXPECT_EQ (LoudnessPicture::fileNameOf ("a.wav"), "a.wav");
    EXPECT_EQ (LoudnessPicture::fileNameOf ("x/y\\z.flac"), "z.flac");
}

// Every reading's value and the file name are drawn in the main text colour, each run of
// glyphs as one path of its own between the muted labels and units.
constexpr const char* kMainText = "fill=\"#e7edf5\"/>";

TEST (LoudnessPicture, VerdictLineInTheToneInkAndAllReadings)
{
    const auto measured = measuredAt (-10.0);
    LoudnessPicture picture (measured, &spotify(), "Mirrowen Vantrel");
    const auto svg = svgOf (picture, 1600, 640);

    // Six readings (integrated, true peak, LRA, short-term maximum, momentary maximum and PLR) and
    // the file name make seven.
    EXPECT_EQ (countOf (svg, kMainText), 7u);
    // −10 LUFS against a −14 LUFS target is 4 dB too loud, which gives the amber tone.
    EXPECT_EQ (countOf (svg, "fill=\"#f5c57a\"/>"), 1u) << "the amber verdict line"; // turned down 4 dB
}

TEST (LoudnessPicture, NarrowPictureDrawsOnlyTheReadingsThatFit)
{
    const auto measured = measuredAt (-10.0);
    LoudnessPicture picture (measured, nullptr, "T");
    const auto wide = countOf (svgOf (picture, 1600, 640), kMainText);
    const auto narrow = countOf (svgOf (picture, 420, 300), kMainText);
    EXPECT_EQ (wide, 7u);
    // At least the file name and one reading must remain at 420 px, and at least one of the seven
    // has to go.
    EXPECT_GE (narrow, 2u);
    EXPECT_LT (narrow, 7u);
}

TEST (LoudnessPicture, NoVerdictWithoutServiceOrVerdicts)
{
    auto measured = measuredAt (-10.0);
    // Without verdicts but with a service, the verdict line goes and the service's ceiling stays.
    // The second half turns this round: the verdicts are there, but no service is chosen.
    measured.verdicts.clear();
    LoudnessPicture picture (measured, &spotify(), "T");
    const auto svg = svgOf (picture, 1600, 640);
    // The bare colour is searched for here, without the end of the element, so that any use of it
    // would be found.
    EXPECT_EQ (countOf (svg, "#f5c57a"), 0u);
    EXPECT_NE (svg.find ("#ff3030"), std::string::npos) << "the ceiling of the service is still drawn";

    const auto unjudged = measuredAt (-10.0);
    LoudnessPicture none (unjudged, nullptr, "T");
    const auto plain = svgOf (none, 1600, 640);
    EXPECT_EQ (plain.find ("#ff3030"), std::string::npos);
    EXPECT_EQ (plain.find ("#f0aa32"), std::string::npos);
}

TEST (LoudnessPicture, SmallPictureLeavesThePlotNoHeight)
{
    const auto measured = measuredAt (-10.0);
    LoudnessPicture picture (measured, &spotify(), "T");
    // svgOf also expects the write to succeed, so a picture with no room for the plot must still
    // be a valid result and not an error.
    const auto svg = svgOf (picture, 200, 100);
    EXPECT_EQ (svg.find ("#0c081a\"/>"), std::string::npos) << "no lane: the plot has no height";
}

} // namespace
} // namespace orvello::meter
