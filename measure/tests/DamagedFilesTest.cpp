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
    test::writeWithJuce(folder.file("o.wav"), pcm, 24);
    test::writeWithJuce(folder.file("o.aiff"), pcm, 16);
    test::writeWithJuce(folder.file("o.flac"), pcm, 16);
    test::writeWithJuce(folder.file("o.ogg"), pcm);
    test::writeOpus(folder.file("o.opus"), pcm);
    test::runSox({folder.file("o.wav"), folder.file("o.mp3")});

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
            auto bytes = original;
            // Headers are where lengths live: most damage goes to the first 200 bytes.
            const int kind = static_cast<int>(random() % 4);
            const std::size_t span = kind == 3 ? bytes.size() : 200;
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int f = 0; f < flips; ++f)
            {
                auto& b = bytes[random() % span];
                b = kind == 0 ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(kind == 1 ? 0xff : b ^ (1u << (random() % 8)));
            }
            if (random() % 3 == 0)
                bytes.resize(random() % bytes.size());
            const std::string path = folder.file(std::string("damaged.") + extension);
            test::writeBytes(path, bytes);
            const auto outcome = measurer.measure(path, nullptr);
            EXPECT_GE(outcome.failure, 0) << extension << " run " << run;
            EXPECT_LE(outcome.failure, 6) << extension << " run " << run;
            EXPECT_EQ(outcome.measured.has_value(), outcome.failure == 0) << extension << " run " << run;
            EXPECT_EQ(outcome.error.empty(), outcome.failure == 0) << extension << " run " << run;
        }
    }
}

} // namespace
} // namespace orvello
