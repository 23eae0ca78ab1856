/*
 * Drives TempoDetector with synthetic signals and checks what it reports. Most tests go through
 * `run`, which follows the order of calls the detector needs: prepare once, feed the frames from
 * first to last, then repeat finishStep until it answers true. Results are read after that. The
 * refusal test makes these calls by hand to pass arguments that must be turned down.
 */
#include "core/tempo/TempoDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using korvane::tempo::TempoDetector;

/** Short decaying noise clicks every `60 / bpm` seconds. */
std::vector<float> clicks(double rate, double seconds, double bpm)
{
    std::vector<float> out(static_cast<std::size_t>(rate * seconds), 0.0f);
    // 48000 Hz at 120 BPM gives 24000 frames, 44100 Hz at 100 BPM gives 26460. The period must be
    // at least 1 or the loop below would not advance.
    const auto period = static_cast<std::size_t>(std::llround(rate * 60.0 / bpm));
    std::uint32_t noise = 12345;
    for (std::size_t start = 0; start < out.size(); start += period)
        for (std::size_t i = 0; i < 480 && start + i < out.size(); ++i) {
            // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same samples on
            // every run. The state carries over from click to click.
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits, 0 to 16777215, fit a float exactly and map to -1 up to just under
            // 1.
            const float white = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
            out[start + i] = 0.8f * white * std::exp(-static_cast<float>(i) / 80.0f);
        }
    return out;
}

/** Feeds `channels` in blocks of `block` frames, then finishes; answers the finishing calls. */
int run(TempoDetector& d, const std::vector<std::vector<float>>& channels, double rate, std::size_t block = 1024)
{
    // The first channel sets the length, so there must be one and the others must be no shorter.
    const std::uint64_t frames = channels.front().size();
    EXPECT_TRUE(d.prepare(static_cast<int>(channels.size()), frames, rate));
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back(c.data());
    // The pointers stay at the channel starts and `at` carries the position. The last block may be
    // short: 1440000 frames make 1406 blocks of 1024 and one of 256.
    for (std::uint64_t at = 0; at < frames; at += block)
        EXPECT_TRUE(d.feed(pointers.data(), static_cast<int>(pointers.size()), at, std::min<std::uint64_t>(block, frames - at)));
    // Counts the calls that answered false; the cap keeps a detector that does not finish from
    // hanging the test.
    int calls = 0;
    while (!d.finishStep())
        if (++calls > 1000000)
            break;
    return calls;
}

TEST(TempoDetector, ClickTrackAt120)
{
    TempoDetector d;
    run(d, {clicks(48000, 30, 120)}, 48000);
    // 48000 / 512: one onset frame per 512 samples, exact in binary, so equality holds.
    EXPECT_EQ(d.odfSampleRate(), 93.75);
    ASSERT_TRUE(d.headline().found);
    EXPECT_NEAR(d.headline().bpm, 120.0, 0.5);
    EXPECT_NEAR(d.wholeTrack().bpm, 120.0, 0.5);
    // Half of 120 lies on the lower limit of 60 and counts; the double, 240, is above 180.
    ASSERT_EQ(d.wholeTrack().alternativeCount, 1);
    EXPECT_EQ(d.wholeTrack().alternatives[0], 60.0);
    EXPECT_LE(d.candidateCount(), 5);
    EXPECT_NEAR(d.headline().beatPeriodSec, 0.5, 0.005);
    EXPECT_GT(d.headline().label, 0);
    EXPECT_TRUE(d.hasRange());
    EXPECT_FALSE(d.varies());
    for (int i = 1; i < d.candidateCount(); ++i)
        EXPECT_GE(d.candidates()[i - 1].score, d.candidates()[i].score);
}

TEST(TempoDetector, StereoMixesAndSlicingChangesNoBit)
{
    const auto left = clicks(44100, 20, 100);
    std::vector<float> right(left.size(), 0.0f);
    TempoDetector a, b;
    run(a, {left, right}, 44100, 1024);
    run(b, {left, right}, 44100, 333);
    ASSERT_TRUE(a.headline().found);
    EXPECT_NEAR(a.headline().bpm, 100.0, 0.5);
    // Exact equality is meant: block borders at multiples of 333 or 1024 must not alter even
    // rounding.
    EXPECT_EQ(a.headline().bpm, b.headline().bpm);
    EXPECT_EQ(a.anchorLag(), b.anchorLag());
    EXPECT_EQ(a.headline().beatOffsetSec, b.headline().beatOffsetSec);
    // 50 and 200 lie outside 60 to 180.
    EXPECT_EQ(a.headline().alternativeCount, 0);
}

TEST(TempoDetector, TooShortSilentAndNonFinite)
{
    TempoDetector shortOne;
    run(shortOne, {std::vector<float>(1000, 0.1f)}, 48000);
    EXPECT_EQ(shortOne.onsetFrames(), 0);
    EXPECT_FALSE(shortOne.headline().found);
    EXPECT_TRUE(shortOne.isFinished());

    TempoDetector silent;
    run(silent, {std::vector<float>(48000 * 5, 0.0f)}, 48000);
    EXPECT_FALSE(silent.headline().found);
    // Tells silence from a source that is too short, which has no onset frames at all.
    EXPECT_GT(silent.onsetFrames(), 0);

    // Dither alone, and a lone click in it: onsets, but no lag of the beat range scores.
    std::uint32_t noise = 777;
    std::vector<float> dither(48000 * 10);
    for (float& v : dither) {
        noise = noise * 1664525u + 1013904223u;
        v = (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f) * 3.0e-5f;
    }
    TempoDetector dithered;
    run(dithered, {dither}, 48000);
    EXPECT_FALSE(dithered.headline().found);
    EXPECT_EQ(dithered.headline().label, 0);

    // A lone click: an onset, but every lag of the beat range scores 0.
    for (const double rate : {44100.0, 48000.0}) {
        std::vector<float> click(static_cast<std::size_t>(rate * 10), 0.0f);
        for (std::size_t i = 0; i < 48; ++i)
            click[static_cast<std::size_t>(rate * 5) + i] = 0.5f * std::sin(0.15f * static_cast<float>(i));
        TempoDetector lone;
        run(lone, {click}, rate);
        EXPECT_FALSE(lone.headline().found) << rate;
        EXPECT_FALSE(lone.wholeTrack().found) << rate;
        EXPECT_EQ(lone.headline().confidence, 0.0) << rate;
        EXPECT_EQ(lone.candidateCount(), 0) << rate;
    }

    auto track = clicks(48000, 10, 120);
    // Sits in the second channel, so the count has to cover more than the first.
    track[1000] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> other(track.size(), 0.0f);
    TempoDetector broken;
    run(broken, {other, track}, 48000);
    EXPECT_EQ(broken.nonFiniteSamples(), 1u);
}

TEST(TempoDetector, RefusesBadSourcesAndFeeds)
{
    TempoDetector d;
    EXPECT_FALSE(d.prepare(17, 48000, 48000));
    EXPECT_FALSE(d.prepare(2, 48000, 7999));
    EXPECT_FALSE(d.prepare(2, (std::uint64_t(1) << 33) + 1, 48000));
    d.settings.minBpm = 200;
    EXPECT_FALSE(d.prepare(2, 48000, 48000));
    d.settings = {};
    // With no successful prepare there is nothing to finish, and the answer stays false.
    EXPECT_FALSE(d.finishStep());

    ASSERT_TRUE(d.prepare(1, 2048, 48000));
    std::vector<float> samples(4096, 0.0f);
    const float* one[] = {samples.data()};
    const float* none[] = {nullptr};
    EXPECT_FALSE(d.feed(none, 1, 0, 10));
    EXPECT_FALSE(d.feed(one, 2, 0, 10));
    EXPECT_FALSE(d.feed(one, 1, 0, 4096));
    // Still accepted at position 0, so the refused feeds above consumed nothing.
    EXPECT_TRUE(d.feed(one, 1, 0, 2048));
    EXPECT_EQ(d.onsetFrames(), 3);
    d.finishStep();
    // Once finishing has begun, even an empty feed is refused.
    EXPECT_FALSE(d.feed(one, 1, 0, 0));
}

TEST(TempoDetector, OctaveWeight)
{
    EXPECT_EQ(korvane::tempo::octaveWeight(120, 120, 0.85), 1.0);
    // One octave from the centre at width 1: exp(-0.5 x 1^2).
    EXPECT_NEAR(korvane::tempo::octaveWeight(240, 120, 1.0), std::exp(-0.5), 1e-15);
    EXPECT_NEAR(korvane::tempo::octaveWeight(60, 120, 0.35), std::exp(-0.5 / (0.35 * 0.35)), 1e-15);
}

} // namespace
