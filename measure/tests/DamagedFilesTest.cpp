// Randomly damaged audio files of every format: whatever the damage, measuring answers an outcome
// (measured or a failure kind with its text) and never crashes or stalls. VANTREL_DAMAGE_RUNS sets
// how many damaged copies of each file are tried (default 12), VANTREL_DAMAGE_SEED the damage.
#include "measure/sources/JuceSourceFactory.h"
#include "measure/TrackMeasurer.h"
#include "measure/tests/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace orvello {
namespace {

int runs()
{
    if (const char* text = std::getenv("VANTREL_DAMAGE_RUNS"))
        return std::max(1, std::atoi(text));
    return 12;
}

TEST(DamagedFiles, AlwaysAnswerAnOutcome)
{
    test::TempFolder folder;
    const auto pcm = test::sine(48000.0, 2, 0.6, 1000.0, -10.0);
    test::writeEveryFormat(folder, pcm);

    const auto catalog = ServiceCatalog::fromTargets([](std::string_view) { return std::optional<TargetRow>(TargetRow {-14, -1}); });
    JuceSourceFactory factory;
    TrackMeasurer measurer(factory, catalog);
    const char* seed = std::getenv("VANTREL_DAMAGE_SEED");
    std::mt19937 random(seed != nullptr ? static_cast<unsigned>(std::atol(seed)) : 20261218u);
    const int count = runs();
    for (const char* extension : {"wav", "aiff", "flac", "ogg", "opus", "mp3"})
    {
        const auto original = test::readBytes(folder.file(std::string("o.") + extension));
        ASSERT_GT(original.size(), 200u);
        for (int run = 0; run < count; ++run)
        {
            const auto bytes = test::damaged(original, random);
            const std::string path = folder.file(std::string("damaged.") + extension);
            test::writeBytes(path, bytes);
            const auto outcome = measurer.measure(path, nullptr);
            EXPECT_GE(outcome.failure, code(MeasureFailure::none)) << extension << " run " << run;
            EXPECT_LE(outcome.failure, code(MeasureFailure::cancelled)) << extension << " run " << run;
            EXPECT_EQ(outcome.measured.has_value(), outcome.failure == MeasureFailure::none) << extension << " run " << run;
            EXPECT_EQ(outcome.error.empty(), outcome.failure == MeasureFailure::none) << extension << " run " << run;
        }
    }
}

} // namespace
} // namespace orvello
