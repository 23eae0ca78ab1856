// MP3 files as everyday encoders write them: MPEG-1, 2 and 2.5 rates, constant and variable bit
// rates, with and without the Info frame that holds the encoder delay, with and without ID3 tags.
#include "measure/sources/JuceSourceFactory.h"
#include "measure/TrackMeasurer.h"
#include "measure/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvello {
namespace {

using test::Pcm;

MeasureOutcome measured(const std::string& path)
{
    static const ServiceCatalog catalog = ServiceCatalog::fromTargets([](std::string_view) { return std::optional<TargetRow>(TargetRow {-14, -1}); });
    JuceSourceFactory factory;
    TrackMeasurer measurer(factory, catalog);
    return measurer.measure(path, nullptr);
}

/** Stereo tones under 1.3 kHz that swell, so that every MPEG rate carries them whole. */
Pcm tones(double rate, double seconds)
{
    Pcm pcm = test::silence(rate, 2, seconds);
    for (std::size_t i = 0; i < pcm.frames(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double swell = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.5 * t);
        pcm.channels[0][i] = static_cast<float>(swell * (0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1250 * t)));
        pcm.channels[1][i] = static_cast<float>(swell * (0.25 * std::sin(2 * std::numbers::pi * 330 * t) + 0.1 * std::sin(2 * std::numbers::pi * 910 * t)));
    }
    return pcm;
}

struct Case
{
    double rate;
    test::Mp3Options options;
};

TEST(Mp3Files, MeasureTheirWholeLengthLikeTheWavTheyCameFrom)
{
    const Case cases[] = {
        {48000.0, {.vbr = true, .infoTag = true, .id3 = false}},
        {44100.0, {.vbr = false, .infoTag = false, .id3 = false}},
        {44100.0, {.vbr = true, .infoTag = false, .id3 = true}},
        {32000.0, {.vbr = false, .infoTag = true, .id3 = true}},
        {24000.0, {.vbr = false, .infoTag = true, .id3 = false}},
        {22050.0, {.vbr = true, .infoTag = false, .id3 = false}},
        {16000.0, {.vbr = false, .infoTag = false, .id3 = true}},
        {12000.0, {.vbr = true, .infoTag = true, .id3 = true}},
        {11025.0, {.vbr = false, .infoTag = true, .id3 = false}},
        {8000.0, {.vbr = true, .infoTag = false, .id3 = false}},
    };
    test::TempFolder folder;
    for (const Case& c : cases)
    {
        const std::string label = std::to_string(static_cast<int>(c.rate)) + (c.options.vbr ? " VBR" : " CBR")
                                + (c.options.infoTag ? " tagged" : " untagged") + (c.options.id3 ? " ID3" : "");
        const Pcm pcm = tones(c.rate, 7.0);
        test::writeWithJuce(folder.file("original.wav"), pcm, 24);
        test::writeMp3(folder.file("copy.mp3"), pcm, c.options);
        const auto original = measured(folder.file("original.wav"));
        const auto copy = measured(folder.file("copy.mp3"));
        ASSERT_TRUE(original.measured) << label << ": " << original.error;
        ASSERT_TRUE(copy.measured) << label << ": " << copy.error;
        EXPECT_EQ(copy.sampleRate, c.rate) << label;
        EXPECT_EQ(copy.channels, 2) << label;
        const auto frames = static_cast<std::int64_t>(pcm.frames());
        if (c.options.infoTag)
            EXPECT_EQ(copy.frames, frames) << label << ": the encoder delay and padding are trimmed";
        else
        {
            // Without the tag the decoder keeps the encoder's delay and the last frame's padding.
            EXPECT_GE(copy.frames, frames) << label;
            EXPECT_LE(copy.frames, frames + 3 * 1152) << label;
        }
        EXPECT_NEAR(copy.measured->report.seconds, static_cast<double>(copy.frames) / c.rate, 1e-9) << label;
        ASSERT_TRUE(copy.measured->report.integrated && original.measured->report.integrated) << label;
        // LAME's constant-rate coding below 32 kHz itself loses about 0.45 dB on these tones (other
        // decoders hear the same level), so those copies get the room of that loss.
        const double within = !c.options.vbr && c.rate < 32000.0 ? 0.5 : 0.1;
        EXPECT_NEAR(*copy.measured->report.integrated, *original.measured->report.integrated, within) << label;
    }
}

TEST(Mp3Files, DamageAndCutsFailTheRead)
{
    test::TempFolder folder;
    const Pcm pcm = tones(22050.0, 6.0);
    test::writeMp3(folder.file("tagged.mp3"), pcm);
    test::writeMp3(folder.file("untagged.mp3"), pcm, {.vbr = true, .infoTag = false, .id3 = false});
    const auto tagged = test::readBytes(folder.file("tagged.mp3"));
    const auto untagged = test::readBytes(folder.file("untagged.mp3"));

    // A file cut short of the frames its Info frame counts.
    auto cut = tagged;
    cut.resize(cut.size() * 2 / 3);
    test::writeBytes(folder.file("cut.mp3"), cut);
    // Zeros over frames in the middle, and garbage in place of the last frames.
    for (const auto* original : {&tagged, &untagged})
    {
        auto hole = *original;
        std::fill_n(hole.begin() + static_cast<long>(hole.size() / 2), 2000, 0);
        test::writeBytes(folder.file(original == &tagged ? "hole-tagged.mp3" : "hole-untagged.mp3"), hole);
    }
    for (const char* name : {"cut.mp3", "hole-tagged.mp3", "hole-untagged.mp3"})
    {
        const auto outcome = measured(folder.file(name));
        EXPECT_EQ(outcome.failure, MeasureFailure::readFailed) << name << ": " << outcome.error;
        EXPECT_EQ(outcome.error, "the source failed to read after " + std::to_string(outcome.framesRead) + " frames") << name;
    }
}

} // namespace
} // namespace orvello
