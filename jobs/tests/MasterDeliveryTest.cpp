#include "jobs/MasterDelivery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvello::vantrel {
namespace {

/** Stereo pink-ish noise whose level steps between two loudnesses every four seconds. */
std::vector<std::vector<float>> steps(double seconds, double loudDb, double quietDb)
{
    const double rate = 48000;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    std::mt19937 noise(3);
    std::normal_distribution<double> white(0.0, 0.1);
    for (std::size_t i = 0; i < frames; ++i) {
        const bool loud = (i / static_cast<std::size_t>(4 * rate)) % 2 == 0;
        const double gain = std::pow(10.0, (loud ? loudDb : quietDb) / 20.0);
        out[0][i] = static_cast<float>(gain * white(noise));
        out[1][i] = static_cast<float>(gain * white(noise));
    }
    return out;
}

TEST(MasterDelivery, TheLoudnessRangeOfDeliveredAudioFollowsItsLevels)
{
    struct Case {
        double loud, quiet, lowest, highest;
    };
    for (const Case& c : {Case{0, 0, 0.0, 1.0}, Case{0, -10, 7.0, 11.0}}) {
        const auto range = loudnessRangeOf(steps(24, c.loud, c.quiet), 48000);
        ASSERT_TRUE(range.has_value()) << c.quiet;
        EXPECT_GE(*range, c.lowest) << c.quiet;
        EXPECT_LE(*range, c.highest) << c.quiet;
    }
}

TEST(MasterDelivery, AudioWithoutChannelsOrSamplesHasNoRange)
{
    EXPECT_FALSE(loudnessRangeOf({}, 48000).has_value());
    EXPECT_FALSE(loudnessRangeOf({{}, {}}, 48000).has_value());
    EXPECT_FALSE(loudnessRangeOf(steps(1, 0, 0), 48000).has_value()) << "too short for two blocks";
}

} // namespace
} // namespace orvello::vantrel
