/*
 * Checks that a master's samples read alike whether they sit in one planar block or in a vector
 * per channel, and that the loudness range follows their levels. Synthetic noise goes into a
 * MasterResult in one form or the other and is read back through channelsOf, which yields pointers
 * into it. The result therefore has to stay alive and undropped while such a view is read.
 */
#include "jobs/MasterDelivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace orvello::vantrel {
namespace {

/** Stereo pink-ish noise whose level steps between two loudnesses every four seconds. */
std::vector<std::vector<float>> steps(double seconds, double loudDb, double quietDb)
{
    const double rate = 48000;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    // The fixed seed makes each call with the same arguments return the same samples, so exact
    // comparisons hold.
    std::mt19937 noise(3);
    std::normal_distribution<double> white(0.0, 0.1);
    for (std::size_t i = 0; i < frames; ++i) {
        // At 48 kHz a step is 192000 frames: frame 191999 is still loud and frame 192000 is the
        // first quiet one.
        const bool loud = (i / static_cast<std::size_t>(4 * rate)) % 2 == 0;
        const double gain = std::pow(10.0, (loud ? loudDb : quietDb) / 20.0);
        out[0][i] = static_cast<float>(gain * white(noise));
        out[1][i] = static_cast<float>(gain * white(noise));
    }
    return out;
}

/** The range of these channels, held as a stand-in master holds them. */
std::optional<double> rangeOf(std::vector<std::vector<float>> channels, double rate)
{
    MasterResult result;
    result.audio = std::move(channels);
    return loudnessRangeOf(channelsOf(result), rate);
}

/** The same channels as a job delivers them: planar, channel c at c x frames. */
PlanarSamples planarOf(const std::vector<std::vector<float>>& channels)
{
    PlanarSamples planar;
    // Needs at least one channel, and none longer than the first, since the block is sized from
    // the first alone. Twelve seconds at 48 kHz give 576000 frames, so channel 1 starts at sample
    // 576000.
    planar.frames = channels.front().size();
    planar.channels = static_cast<std::uint32_t>(channels.size());
    std::shared_ptr<float[]> samples(new float[planar.frames * planar.channels]);
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::copy(channels[c].begin(), channels[c].end(), samples.get() + c * planar.frames);
    planar.samples = std::move(samples);
    return planar;
}

TEST(MasterDelivery, EitherFormOfAMastersSamplesReadsAsTheSameChannels)
{
    const auto channels = steps(12, 0, -10);
    MasterResult delivered;
    delivered.planar = planarOf(channels);
    // A weak pointer leaves the ownership count alone, so it can show later whether dropSamples
    // released the block.
    const std::weak_ptr<const float[]> watch = delivered.planar.samples;
    MasterResult standIn;
    standIn.audio = channels;
    for (const MasterResult* r : {&delivered, &standIn}) {
        EXPECT_TRUE(hasSamples(*r));
        const ChannelPointers view = channelsOf(*r);
        // Both sizes are asserted first because the next check reads `frames` samples through a
        // raw pointer.
        ASSERT_EQ(view.channels.size(), 2u);
        ASSERT_EQ(view.frames, channels[0].size());
        EXPECT_EQ(std::vector<float>(view.channels[1], view.channels[1] + view.frames), channels[1]);
        EXPECT_EQ(channelCopyOf(*r), channels);
    }
    EXPECT_EQ(loudnessRangeOf(channelsOf(delivered), 48000), rangeOf(channels, 48000));

    for (MasterResult* r : {&delivered, &standIn}) {
        dropSamples(*r);
        EXPECT_FALSE(hasSamples(*r));
        EXPECT_TRUE(channelsOf(*r).channels.empty());
    }
    EXPECT_TRUE(watch.expired()) << "the dropped share was the last";
}

TEST(MasterDelivery, TheLoudnessRangeOfDeliveredAudioFollowsItsLevels)
{
    struct Case {
        double loud, quiet, lowest, highest;
    };
    for (const Case& c : {Case{0, 0, 0.0, 1.0}, Case{0, -10, 7.0, 11.0}}) {
        // Twenty-four seconds hold three loud and three quiet steps. With levels 10 dB apart the
        // range should lie near 10 LU, with equal levels near zero.
        const auto range = rangeOf(steps(24, c.loud, c.quiet), 48000);
        ASSERT_TRUE(range.has_value()) << c.quiet;
        EXPECT_GE(*range, c.lowest) << c.quiet;
        EXPECT_LE(*range, c.highest) << c.quiet;
    }
}

TEST(MasterDelivery, AudioWithoutChannelsOrSamplesHasNoRange)
{
    EXPECT_FALSE(rangeOf({}, 48000).has_value());
    // Two channels of zero frames, as opposed to no channels at all.
    EXPECT_FALSE(rangeOf({{}, {}}, 48000).has_value());
    EXPECT_FALSE(rangeOf(steps(1, 0, 0), 48000).has_value()) << "too short for two blocks";
}

} // namespace
} // namespace orvello::vantrel
