/*
 * Measures sine files written to a scratch folder through TrackLoader, and checks which callbacks
 * arrive and in what words a failure is told. The loader reports by messages, so the tests pump
 * the message loop until an outcome is there, or for a fixed time to show that nothing more comes.
 * Loaders live inside the test bodies and are gone before the fixture removes the folder.
 */
#include "meter/app/TrackLoader.h"
#include "meter/app/tests/MessagePump.h"

#include "measure/files/MasterFiles.h"
#include "measure/sources/JuceSourceFactory.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace orvello;
using orvello::testing::pumpFor;
using orvello::testing::pumpUntil;

class TrackLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process number and test name keep tests that run at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path()
            / ("vantrel-trackloader-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    juce::File sine(const std::string& name, double seconds)
    {
        const int frames = static_cast<int>(seconds * 48000);
        vantrel::files::Channels channels(2, std::vector<float>(static_cast<std::size_t>(frames)));
        // A step of 0.0577 radians per frame is about 441 Hz at 48 kHz. Both channels carry the
        // same tone.
        for (int i = 0; i < frames; ++i)
            channels[0][i] = channels[1][i] = 0.3f * std::sin(0.0577f * i);
        const juce::File file((folder / name).string());
        // The writer returns an empty text on success, otherwise the test is marked as failed
        // here.
        EXPECT_EQ(vantrel::files::write(file, channels, 48000, {vantrel::files::Format::wav, 16}), "");
        return file;
    }

    // Declared first, so JUCE is initialised before the other members are made and shut down after
    // they are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    std::filesystem::path folder;
    JuceSourceFactory factory;
    ServiceCatalog catalog = ServiceCatalog::standard();
};

THREADED_TEST_F(TrackLoaderTest, ALaterLoadSupersedesTheEarlierRun)
{
    // 120 seconds against 3, so the first run is still busy when the second load replaces it.
    const juce::File first = sine("first.wav", 120);
    const juce::File second = sine("second.wav", 3);
    meter::TrackLoader loader(factory, catalog);
    std::vector<std::string> outcomes, partials;
    auto done = [&](juce::File f, MeasureOutcome o) {
        outcomes.push_back(f.getFileName().toStdString() + (o.measured ? " measured" : " failed"));
    };
    auto partial = [&](juce::File f, Measured m) {
        // A partial result carries the measurement without verdicts; those come with the outcome.
        EXPECT_TRUE(m.verdicts.empty());
        partials.push_back(f.getFileName().toStdString());
    };
    loader.load(first, done, partial);
    loader.load(second, done, partial);
    ASSERT_TRUE(pumpUntil([&] { return !outcomes.empty(); }));
    // Goes on pumping after the first outcome, so a late message of the superseded run would be
    // caught.
    pumpFor(0.3);
    EXPECT_EQ(outcomes, std::vector<std::string>{"second.wav measured"});
    // Partials may or may not arrive, so their number is left open and just the names are checked.
    for (const auto& name : partials)
        EXPECT_EQ(name, "second.wav");
}

THREADED_TEST_F(TrackLoaderTest, WithoutAPartialCallbackTheOutcomeStillArrives)
{
    const juce::File file = sine("only.wav", 2);
    meter::TrackLoader loader(factory, catalog);
    std::optional<MeasureOutcome> outcome;
    loader.load(file, [&](juce::File, MeasureOutcome o) { outcome = std::move(o); }, {});
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->measured);
    EXPECT_NEAR(outcome->measured->report.seconds, 2.0, 1e-9);
}

THREADED_TEST_F(TrackLoaderTest, MessagesOfADestroyedOrStoppedLoaderCallNothing)
{
    const juce::File file = sine("gone.wav", 30);
    int calls = 0;
    {
        meter::TrackLoader loader(factory, catalog);
        loader.load(file, [&](juce::File, MeasureOutcome) { ++calls; }, [&](juce::File, Measured) { ++calls; });
        // Sleeping gives the run time to post messages but delivers none, as this thread does not
        // pump. The loader is then destroyed with them possibly still queued, and the pumping
        // below must not turn them into calls.
        juce::Thread::sleep(50);
    }
    pumpFor(0.5);
    EXPECT_EQ(calls, 0);

    meter::TrackLoader loader(factory, catalog);
    loader.load(file, [&](juce::File, MeasureOutcome) { ++calls; }, {});
    // Here the loader stays alive, so silence has to come from stop itself.
    loader.stop();
    pumpFor(0.5);
    EXPECT_EQ(calls, 0);
}

TEST(OutcomeWords, ByFailureKind)
{
    MeasureOutcome readError;
    readError.failure = code(MeasureFailure::readFailed);
    readError.sampleRate = 44100;
    // 150 seconds of frames at 44100 Hz, which the words show as 2:30.
    readError.framesRead = 150 * 44100;
    EXPECT_EQ(meter::outcomeWords(readError, ""), "The file could not be read past 2:30.");
    // Without a rate the frames cannot be turned into time. The words fall back to 0:00 instead of
    // dividing by zero.
    readError.sampleRate = 0;
    EXPECT_EQ(meter::outcomeWords(readError, ""), "The file could not be read past 0:00.");

    MeasureOutcome unsupported;
    unsupported.failure = code(MeasureFailure::unsupported);
    unsupported.sampleRate = 4000;
    unsupported.channels = 1;
    EXPECT_EQ(meter::outcomeWords(unsupported, ""),
              juce::String::fromUTF8("This format cannot be measured: 4 kHz, mono. The meters take 8 kHz to 768 kHz and up to 16 channels."));

    MeasureOutcome notAudio;
    notAudio.failure = code(MeasureFailure::notAudio);
    EXPECT_EQ(meter::outcomeWords(notAudio, "WAV, FLAC"), "Not an audio file this app can read. It reads WAV, FLAC.");
    // An outcome without a failure has no words, and neither has an unknown failure number.
    EXPECT_EQ(meter::outcomeWords(MeasureOutcome{}, ""), "");
    MeasureOutcome odd;
    odd.failure = code(static_cast<MeasureFailure>(9)); // no failure of that number
    EXPECT_EQ(meter::outcomeWords(odd, ""), "");
}

} // namespace
