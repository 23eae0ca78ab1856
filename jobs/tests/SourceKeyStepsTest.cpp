// A source's key, read from every sample before its measurement's load, moves the measurement's
// bar and looks at a cancel while it is found.
#include "core/session/records/measurement/SourceKey.h"
#include "jobs/MeasuredSource.h"
#include "jobs/SourceLoad.h"
#include "jobs/SourceMeasuring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace orvello::vantrel;

/** Stereo 48 kHz noise-like samples, `frames` long: six million samples take six of the key's
    steps. */
std::shared_ptr<const SourceAudio> longSource(std::size_t frames = 3'000'000)
{
    auto source = std::make_shared<SourceAudio>();
    source->channels.assign(2, std::vector<float>(frames));
    std::uint32_t seed = 7;
    for (auto& channel : source->channels)
        for (auto& sample : channel)
        {
            seed = seed * 1664525u + 1013904223u;
            sample = 0.1f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
        }
    source->sampleRate = 48000;
    source->bits = 24;
    source->name = "long.wav";
    return source;
}

TEST(SourceMeasuring, AKeyIsFoundInStepsThatTellTheirShareAndEndAtACancel)
{
    const auto source = longSource();
    const SourceLoad load(*source);
    const auto command = load.borrowing(1);

    std::vector<double> shares;
    const std::atomic<bool> never{false};
    const auto key = SourceMeasuring::keyOf(command.pcm, never, [&](double share) { shares.push_back(share); });
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, korvane::session::detail::sourceKey(command.pcm));
    ASSERT_GE(shares.size(), 5u);
    for (std::size_t i = 1; i < shares.size(); ++i)
        EXPECT_GT(shares[i], shares[i - 1]);
    EXPECT_GT(shares.front(), 0.0);
    EXPECT_LT(shares.front(), 0.25);
    EXPECT_EQ(shares.back(), 1.0);

    // Raised after the first step, the cancel ends the key before the next.
    std::atomic<bool> cancel{false};
    int told = 0;
    EXPECT_FALSE(SourceMeasuring::keyOf(command.pcm, cancel, [&](double) {
                     ++told;
                     cancel = true;
                 }).has_value());
    EXPECT_EQ(told, 1);
}

TEST(MeasuredSource, TheSourcesKeyMovesItsBarInStepsBeforeTheLoad)
{
    // The measurement is cancelled as soon as its bar passes the key's share: what it told until
    // then is the key's part alone, in steps, none over that share.
    const auto measured = std::make_shared<MeasuredSource>(longSource());
    std::atomic<bool> cancel{false};
    std::vector<double> fractions;
    measured->measure(cancel, [&](double f) {
        fractions.push_back(f);
        if (f >= SourceMeasuring::kKeyShare)
            cancel = true;
    });
    EXPECT_TRUE(measured->done());
    std::size_t steps = 0;
    for (std::size_t i = 0; i < fractions.size() && fractions[i] < SourceMeasuring::kKeyShare; ++i)
    {
        EXPECT_GT(fractions[i], i == 0 ? 0.0 : fractions[i - 1]);
        ++steps;
    }
    EXPECT_GE(steps, 4u) << "the key moved the bar in too few steps";
    ASSERT_FALSE(fractions.empty());
    EXPECT_NEAR(fractions.back(), SourceMeasuring::kKeyShare, 1e-12);
}

} // namespace
