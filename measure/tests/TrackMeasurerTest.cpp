/*
 * Writes small audio files into a temporary folder, runs each through a TrackMeasurer and checks
 * the outcome it hands back. An outcome carries either a measured report with its verdicts or a
 * failure code with its words, plus what was learnt of the format on the way: sample rate,
 * channels, length and frames read. The tests follow a measurement through its stages, from a file
 * that does not open, over a format that is refused and a cancel or read error underway, to a
 * finished report. Most go through one helper that builds a new measurer per call, so that no
 * state passes between files.
 */
#include "measure/sources/JuceSourceFactory.h"
#include "measure/TrackMeasurer.h"
#include "measure/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace orvello {
namespace {

using test::Pcm;
using test::TempFolder;

/** A catalogue over fixed rows, so that these tests do not depend on the core's documents. */
const ServiceCatalog& testCatalog()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid for every measurer made from it. All keys but one get a target of -14, which the delta
    // expected for "spotify" further down relies on.
    static const ServiceCatalog catalog = ServiceCatalog::fromTargets([](std::string_view key) -> std::optional<TargetRow> {
        return key == "spotifyLoud" ? TargetRow {-11, -2} : TargetRow {-14, -1};
    });
    return catalog;
}

MeasureOutcome measured(const std::string& path, AnalysisObserver* observer = nullptr)
{
    // The observer goes to the measurer as given, and null means that nobody follows the analysis.
    // A test that must cancel needs the measurer itself and therefore builds its own.
    JuceSourceFactory factory;
    TrackMeasurer measurer(factory, testCatalog());
    return measurer.measure(path, observer);
}

/** A stereo mixture of tones, different in each channel. */
Pcm programme(double seconds)
{
    Pcm pcm = test::silence(48000.0, 2, seconds);
    for (std::size_t i = 0; i < pcm.frames(); ++i)
    {
        const double t = static_cast<double>(i) / 48000.0;
        // The level swells between 0.2 and 1.0 over four seconds. Even at the top the tones add up
        // to at most 0.4 on the left and 0.35 on the right, so nothing clips on the way to a file.
        const double swell = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.25 * t);
        pcm.channels[0][i] = static_cast<float>(swell * (0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 3100 * t)));
        pcm.channels[1][i] = static_cast<float>(swell * (0.25 * std::sin(2 * std::numbers::pi * 330 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1250 * t)));
    }
    return pcm;
}

TEST(TrackMeasurer, FilesThatDoNotOpen)
{
    TempFolder folder;
    const auto missing = measured(folder.file("missing.wav"));
    EXPECT_FALSE(missing.measured);
    EXPECT_EQ(missing.failure, MeasureFailure::noSuchFile);
    EXPECT_EQ(missing.error, "no such file");
    // A length of -1 means unknown, as opposed to a file of no frames. Rate and channels stay zero
    // because no source was opened to tell them.
    EXPECT_EQ(missing.frames, -1);
    EXPECT_EQ(missing.sampleRate, 0.0);
    EXPECT_EQ(missing.channels, 0);

    // This file exists, so the failure must be another one than for a missing path: the content is
    // refused, not the name.
    test::writeBytes(folder.file("letter.txt"), {'D', 'e', 'a', 'r'});
    const auto text = measured(folder.file("letter.txt"));
    EXPECT_EQ(text.failure, MeasureFailure::notAudio);
    EXPECT_EQ(text.error, "not audio this build can read (WAV, AIFF, FLAC, MP3, Ogg Vorbis, Opus (.opus))");
    EXPECT_EQ(text.frames, -1);
}

TEST(TrackMeasurer, FormatsTheMetersDoNotTake)
{
    TempFolder folder;
    // Here the source does open, so the refusal still reports the format: half a second at 4000 Hz
    // is 2000 frames.
    test::writeWithJuce(folder.file("low.wav"), test::sine(4000.0, 2, 0.5, 440.0, -6.0));
    const auto low = measured(folder.file("low.wav"));
    EXPECT_EQ(low.failure, MeasureFailure::unsupported);
    EXPECT_EQ(low.error, "4000 Hz, 2 channel(s): the meters take 8000 to 768000 Hz and 1 to 16 channels");
    EXPECT_EQ(low.sampleRate, 4000.0);
    EXPECT_EQ(low.channels, 2);
    EXPECT_EQ(low.frames, 2000);

    // The rate is within the range and 17 channels are one too many, so only the channel count can
    // cause this refusal.
    test::writeWithJuce(folder.file("wide.wav"), test::sine(44100.0, 17, 0.2, 440.0, -6.0));
    const auto wide = measured(folder.file("wide.wav"));
    EXPECT_EQ(wide.failure, MeasureFailure::unsupported);
    EXPECT_EQ(wide.error, "44100 Hz, 17 channel(s): the meters take 8000 to 768000 Hz and 1 to 16 channels");
    EXPECT_EQ(wide.channels, 17);
}

TEST(TrackMeasurer, SilenceIsMeasuredWithoutVerdicts)
{
    TempFolder folder;
    test::writeWithJuce(folder.file("silence.wav"), test::silence(48000.0, 2, 2.0));
    const auto outcome = measured(folder.file("silence.wav"));
    // Stops the test before the report is dereferenced below, and prints the measurer's own words
    // for the failure.
    ASSERT_EQ(outcome.failure, MeasureFailure::none) << outcome.error;
    ASSERT_TRUE(outcome.measured);
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.measured->verdicts.empty());
    EXPECT_FALSE(outcome.measured->report.integrated);
    EXPECT_FALSE(outcome.measured->report.truePeak);
    EXPECT_EQ(outcome.frames, 96000);
    // The count of frames read stays 0 after a complete measurement, although the length is 2 s *
    // 48000 = 96000. Only the read failures tested below expect it above 0.
    EXPECT_EQ(outcome.framesRead, 0);
}

TEST(TrackMeasurer, KeepsThePathAsGiven)
{
    TempFolder folder;
    test::writeWithJuce(folder.file("song.wav"), test::sine(48000.0, 2, 1.0, 997.0, -20.0));
    // The working directory belongs to the whole process. It is put back before the first
    // assertion, since a failing ASSERT returns at once and would leave later tests in a folder
    // that is about to be deleted.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.file(""));
    const auto outcome = measured("song.wav");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(outcome.measured) << outcome.error;
    EXPECT_EQ(outcome.measured->file, "song.wav");
    ASSERT_EQ(outcome.measured->verdicts.size(), 9u);
    EXPECT_EQ(outcome.measured->verdicts[0].key, "spotify");
    // A 997 Hz sine at -20 dBFS in both channels reads about -20 LUFS, so against the target of
    // -14 the delta is about -6.
    EXPECT_NEAR(outcome.measured->verdicts[0].verdict.delta, -20.0 + 14.0, 0.1);
}

// Cancels from inside the running analysis, through the progress call, which makes the moment
// depend on the position in the file and not on timing. It keeps a reference, so the measurer has
// to outlive it.
class Canceller : public AnalysisObserver
{
public:
    explicit Canceller(TrackMeasurer& m) : measurer(m) {}
    void progress(double fraction) override
    {
        // Progress need not land on exactly 0.5, so any report from there on cancels, and repeated
        // cancels must do no harm.
        if (fraction >= 0.5)
            measurer.cancel();
    }
    bool wantsPartial() override { return false; }
    void partial(LoudnessReport) override {}

private:
    TrackMeasurer& measurer;
};

TEST(TrackMeasurer, CancelledHalfway)
{
    TempFolder folder;
    test::writeWithJuce(folder.file("long.wav"), test::sine(44100.0, 2, 4.0, 440.0, -6.0));
    JuceSourceFactory factory;
    TrackMeasurer measurer(factory, testCatalog());
    measurer.cancel(); // before the analysis starts: lost
    Canceller canceller(measurer);
    const auto outcome = measurer.measure(folder.file("long.wav"), &canceller);
    EXPECT_FALSE(outcome.measured);
    EXPECT_EQ(outcome.failure, MeasureFailure::cancelled);
    EXPECT_EQ(outcome.error, "cancelled");
    EXPECT_EQ(outcome.sampleRate, 44100.0);
    EXPECT_EQ(outcome.channels, 2);
    // The format is known from opening the file, 4 s * 44100 = 176400 frames, and survives the
    // cancel. The frames read stay 0 even though the analysis was halfway through.
    EXPECT_EQ(outcome.frames, 176400);
    EXPECT_EQ(outcome.framesRead, 0);
}

TEST(TrackMeasurer, TruncatedAndCorruptFilesFailToRead)
{
    TempFolder folder;
    const Pcm pcm = programme(3.0);
    for (const char* name : {"cut.wav", "cut.aiff", "cut.flac"})
    {
        test::writeWithJuce(folder.file(name), pcm, 24);
        auto bytes = test::readBytes(folder.file(name));
        // Only the tail is lost: the header at the start still announces all 3 s * 48000 = 144000
        // frames, so the file opens and the reading runs into the missing end.
        bytes.resize(bytes.size() * 2 / 3);
        test::writeBytes(folder.file(name), bytes);
        const auto outcome = measured(folder.file(name));
        EXPECT_EQ(outcome.failure, MeasureFailure::readFailed) << name;
        EXPECT_GT(outcome.framesRead, 0) << name;
        EXPECT_LT(outcome.framesRead, 144000) << name;
        // The count is expected in whole steps of 4800 frames, a tenth of a second at this rate,
        // and not at the exact frame where the data stops.
        EXPECT_EQ(outcome.framesRead % 4800, 0) << name;
        EXPECT_EQ(outcome.error, "the source failed to read after " + std::to_string(outcome.framesRead) + " frames") << name;
    }

    // Damaged data in the middle of a compressed stream leaves a hole, which is no silence.
    test::writeWithJuce(folder.file("source.wav"), pcm, 16);
    // The MP3 is encoded from the WAV, so that file has to be written first.
    test::runSox({folder.file("source.wav"), folder.file("hole.mp3")});
    test::writeWithJuce(folder.file("hole.flac"), pcm, 16);
    test::writeWithJuce(folder.file("hole.ogg"), pcm);
    test::writeOpus(folder.file("hole.opus"), pcm);
    for (const char* name : {"hole.flac", "hole.ogg", "hole.opus", "hole.mp3"})
    {
        auto bytes = test::readBytes(folder.file(name));
        // The start of the file stays intact so that it still opens. Blanking 3000 bytes from the
        // middle on stays inside the buffer only if the file has at least 6000 bytes.
        std::fill(bytes.begin() + static_cast<long>(bytes.size() / 2), bytes.begin() + static_cast<long>(bytes.size() / 2 + 3000), 0);
        test::writeBytes(folder.file(name), bytes);
        const auto hole = measured(folder.file(name));
        EXPECT_EQ(hole.failure, MeasureFailure::readFailed) << name << ": " << hole.error;
    }
}

TEST(TrackMeasurer, EveryFormatMeasuresLikeItsWavOriginal)
{
    TempFolder folder;
    // Eight seconds hold two whole swells of the test signal.
    const Pcm pcm = programme(8.0);
    test::writeWithJuce(folder.file("original.wav"), pcm, 24);
    test::writeWithJuce(folder.file("copy.aiff"), pcm, 24);
    test::writeWithJuce(folder.file("copy.flac"), pcm, 24);
    test::writeWithJuce(folder.file("copy.ogg"), pcm);
    test::writeOpus(folder.file("copy.opus"), pcm);
    test::runSox({folder.file("original.wav"), "-C", "256", folder.file("copy.mp3")});

    const auto original = measured(folder.file("original.wav"));
    ASSERT_TRUE(original.measured) << original.error;
    const double reference = *original.measured->report.integrated;
    // A coarse check that the reference itself is plausible, between -20 and -12, before the
    // copies are held against it.
    EXPECT_NEAR(reference, -16.0, 4.0);
    struct Copy
    {
        const char* name;
        double within;
    };
    // The lossless copies may differ by 0.05 LU only, while the lossy codecs change the signal
    // itself and get 0.3.
    for (const Copy& copy : {Copy {"copy.aiff", 0.05}, Copy {"copy.flac", 0.05}, Copy {"copy.ogg", 0.3},
                             Copy {"copy.opus", 0.3}, Copy {"copy.mp3", 0.3}})
    {
        const auto outcome = measured(folder.file(copy.name));
        ASSERT_TRUE(outcome.measured) << copy.name << ": " << outcome.error;
        ASSERT_TRUE(outcome.measured->report.integrated) << copy.name;
        EXPECT_NEAR(*outcome.measured->report.integrated, reference, copy.within) << copy.name;
        EXPECT_EQ(outcome.measured->report.channels, 2) << copy.name;
    }
}

} // namespace
} // namespace orvello
