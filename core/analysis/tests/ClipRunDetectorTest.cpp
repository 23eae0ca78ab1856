/*
 * Builds clipped sines and hand-placed plateaus in 16-bit steps and checks which flat runs
 * ClipRunDetector accepts. Helpers make the signal, prepare a detector and feed it in chunks;
 * after finish the tests read the stored runs and the per-channel totals. A plateau is judged
 * against the peak around it and against levels accepted earlier, so the tests place plateaus at
 * chosen distances from each other. The rest covers refused calls, absent channels and
 * independence from chunk size.
 */
#include "core/analysis/ClipRunDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::ClipRun;
using korvane::analysis::ClipRunDetector;

constexpr double kPi = 3.14159265358979323846;

float sixteenBit(double x)
{
    // Rounds to the nearest step and clamps to the 16-bit range, which is lopsided: 1.0 becomes
    // 32767 / 32768, while -1.0 stays exactly -1.0. These quotients are exact in a float, so tests
    // can compare levels with ==.
    const double q = std::clamp(std::floor(x * 32768.0 + 0.5), -32768.0, 32767.0);
    return static_cast<float>(q / 32768.0);
}

// A 1 kHz sine driven `drive` times past full scale and stored as 16-bit samples.
std::vector<float> clippedSine(std::size_t frames, double rate, double drive, double phase = 0.0)
{
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = sixteenBit(drive * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / rate + phase));
    return v;
}

// A quiet 16-bit bed (so that the channel's quantum is 2^-15) with plateaus placed into it.
struct Bed
{
    std::vector<float> samples;

    explicit Bed(std::size_t frames) : samples(frames)
    {
        // Neighbouring samples always differ in sign, so the bed itself holds no flat run.
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] = (i % 2 == 0 ? 1.0f : -1.0f) / 32768.0f;
    }

    // A linear ramp from the bed to `level` over `ramp` samples, `flat` samples at `level`, and
    // the same ramp back; returns the plateau's first frame.
    std::size_t plateau(std::size_t at, double level, std::size_t flat, std::size_t ramp = 4)
    {
        // The ramp stops short of the level, so it adds nothing to the run's length. For level 0.5
        // and ramp 4 the steps are about 0.1, 0.2, 0.3 and 0.4. The caller must leave room for
        // flat + 2 * ramp samples from `at`.
        for (std::size_t k = 1; k <= ramp; ++k)
            samples[at + k - 1] = sixteenBit(level * static_cast<double>(k) / static_cast<double>(ramp + 1));
        const std::size_t first = at + ramp;
        for (std::size_t k = 0; k < flat; ++k)
            samples[first + k] = sixteenBit(level);
        for (std::size_t k = 1; k <= ramp; ++k)
            samples[first + flat + k - 1]
                = sixteenBit(level * static_cast<double>(ramp + 1 - k) / static_cast<double>(ramp + 1));
        return first;
    }
};

ClipRunDetector prepared(std::int32_t channels, double rate, std::int64_t capacity = 65536)
{
    ClipRunDetector d;
    // Set before prepare, which checks the capacity and refuses values out of range.
    d.capacity = capacity;
    EXPECT_TRUE(d.prepare(channels, rate));
    return d;
}

// The list may hold fewer channels than the detector was prepared for; the others are then absent.
// An ASSERT here ends only this helper, not the test.
void feedAll(ClipRunDetector& d, const std::vector<const float*>& channels, std::size_t frames, std::size_t chunk)
{
    for (std::size_t at = 0; at < frames; at += chunk)
    {
        std::vector<const float*> p(channels);
        for (auto& x : p)
            x += at;
        const auto n = static_cast<std::int64_t>(std::min(chunk, frames - at));
        ASSERT_TRUE(d.feed(p.data(), static_cast<std::int32_t>(p.size()), n));
    }
}

std::vector<ClipRun> topsAt(const ClipRunDetector& d, double level)
{
    std::vector<ClipRun> out;
    // Keeps upper plateaus only. The level is matched exactly, so callers pass the quantised
    // value, not the nominal one.
    for (const ClipRun& r : d.runs())
        if (r.polarity == 1 && r.level == level)
            out.push_back(r);
    return out;
}

TEST(ClipRunDetector, WindowIsTwentyMillisecondsOfFrames)
{
    EXPECT_EQ(prepared(1, 44100.0).window(), 882);
    EXPECT_EQ(prepared(1, 48000.0).window(), 960);
}

TEST(ClipRunDetector, PrepareRefusesShapesOutsideItsBounds)
{
    struct Case
    {
        std::int32_t channels;
        double rate;
        std::int64_t capacity;
    };
    // Most cases step just outside one bound and keep the other values valid. The last capacity is
    // 2^24 + 1.
    for (const Case c : {Case{0, 48000.0, 10}, Case{17, 48000.0, 10}, Case{1, 7999.0, 10}, Case{1, 768001.0, 10},
                         Case{1, 48000.0, -1}, Case{1, 48000.0, 16777217}})
    {
        ClipRunDetector d;
        d.capacity = c.capacity;
        EXPECT_FALSE(d.prepare(c.channels, c.rate));
        EXPECT_FALSE(d.prepared());
    }
}

TEST(ClipRunDetector, HardClippedSixteenBitSineGivesCertainRunsAtFullScale)
{
    // One second holds 1000 cycles. At drive 2 the sine is over full scale while sin exceeds 0.5,
    // a third of each cycle, or about 14.7 of 44.1 samples.
    const auto x = clippedSine(44100, 44100.0, 2.0);
    ClipRunDetector d = prepared(1, 44100.0);
    feedAll(d, {x.data()}, x.size(), 1024);
    d.finish();

    const double top = 32767.0 / 32768.0;
    const auto tops = topsAt(d, top);
    // There is one top per cycle, so about 1000 are expected; the bound leaves some slack.
    ASSERT_GE(tops.size(), 990u);
    for (const ClipRun& r : tops)
    {
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.channel, 0);
        EXPECT_GT(r.length, 2);
    }
    EXPECT_EQ(d.channel(0).tolerance, std::ldexp(1.0, -15));
    // The peak comes from the negative side, which reaches -1.0, while the tops stop one step
    // lower at 32767 / 32768.
    EXPECT_EQ(d.channel(0).peak, 1.0);
    // Holds because the runs, about 2000 with both polarities, fit the default capacity. Beyond it
    // the accepted count would exceed the stored runs.
    EXPECT_EQ(d.acceptedRuns(), static_cast<std::int64_t>(d.runs().size()));
    EXPECT_EQ(d.channel(0).runs, d.acceptedRuns());
}

TEST(ClipRunDetector, PlateauBelowTheWindowsPeakIsRejected)
{
    Bed near(4000);
    // One sample at 0.9, on frame 304. The plateau at 0.5 starts on frame 704, only 400 frames
    // later and so within reach of the 882-frame window, where the louder peak rules it out.
    near.plateau(300, 0.9, 1);
    near.plateau(700, 0.5, 5);
    Bed alone(4000);
    // The same plateau without the louder peak: the ramp takes frames 700 to 703, so the run
    // starts at 704.
    const std::size_t first = alone.plateau(700, 0.5, 5);

    ClipRunDetector a = prepared(1, 44100.0);
    feedAll(a, {near.samples.data()}, near.samples.size(), 1024);
    a.finish();
    EXPECT_TRUE(topsAt(a, sixteenBit(0.5)).empty());

    ClipRunDetector b = prepared(1, 44100.0);
    feedAll(b, {alone.samples.data()}, alone.samples.size(), 1024);
    b.finish();
    const auto tops = topsAt(b, sixteenBit(0.5));
    ASSERT_EQ(tops.size(), 1u);
    EXPECT_EQ(tops[0].kind, 1);
    EXPECT_EQ(tops[0].start, static_cast<std::int64_t>(first));
    EXPECT_EQ(tops[0].length, 5);
}

TEST(ClipRunDetector, TwoSamplePlateauNeedsAnEarlierCertainLevel)
{
    Bed matched(6000);
    matched.plateau(500, 0.5, 5);
    // The pair starts 2500 frames after the first plateau, far more than the 882-frame window. The
    // detector must therefore remember a certain level beyond the window for the pair to be
    // accepted as kind 2.
    const std::size_t pair = matched.plateau(3000, 0.5, 2);
    Bed alone(6000);
    alone.plateau(3000, 0.5, 2);

    ClipRunDetector a = prepared(1, 44100.0);
    feedAll(a, {matched.samples.data()}, matched.samples.size(), 1024);
    a.finish();
    const auto tops = topsAt(a, sixteenBit(0.5));
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[0].kind, 1);
    EXPECT_EQ(tops[1].kind, 2);
    EXPECT_EQ(tops[1].start, static_cast<std::int64_t>(pair));
    EXPECT_EQ(tops[1].length, 2);

    ClipRunDetector b = prepared(1, 44100.0);
    feedAll(b, {alone.samples.data()}, alone.samples.size(), 1024);
    b.finish();
    EXPECT_TRUE(topsAt(b, sixteenBit(0.5)).empty());
}

TEST(ClipRunDetector, ReadingsDoNotDependOnTheSliceLength)
{
    const auto left = clippedSine(20000, 48000.0, 1.6);
    auto right = clippedSine(20000, 48000.0, 3.0, 0.7);
    // Both bad samples are adjacent in one channel, so with chunks of one frame they arrive in
    // separate feeds.
    right[5000] = std::numeric_limits<float>::quiet_NaN();
    right[5001] = std::numeric_limits<float>::infinity();

    std::vector<std::vector<ClipRun>> runs;
    std::vector<std::vector<ClipRunDetector::Channel>> states;
    for (const std::size_t chunk : {1u, 7u, 1024u})
    {
        // A capacity of 100 is exceeded on purpose, so which runs are kept and how counting goes
        // on afterwards must also be independent of the chunk size.
        ClipRunDetector d = prepared(2, 48000.0, 100);
        feedAll(d, {left.data(), right.data()}, left.size(), chunk);
        d.finish();
        // Copied out, since the detector is destroyed at the end of each pass.
        runs.emplace_back(d.runs().begin(), d.runs().end());
        states.push_back({d.channel(0), d.channel(1)});
        EXPECT_GT(d.acceptedRuns(), 100);
        EXPECT_EQ(d.runs().size(), 100u);
        EXPECT_EQ(d.channel(1).nonFiniteSamples, 2);
    }
    for (std::size_t k = 1; k < runs.size(); ++k)
    {
        ASSERT_EQ(runs[k].size(), runs[0].size());
        for (std::size_t i = 0; i < runs[0].size(); ++i)
        {
            EXPECT_EQ(runs[k][i].start, runs[0][i].start);
            EXPECT_EQ(runs[k][i].length, runs[0][i].length);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(runs[k][i].level), std::bit_cast<std::uint64_t>(runs[0][i].level));
            EXPECT_EQ(runs[k][i].channel, runs[0][i].channel);
            EXPECT_EQ(runs[k][i].kind, runs[0][i].kind);
        }
        for (std::size_t c = 0; c < 2; ++c)
        {
            // Bit equality requires the samples to be added in the same order for every chunk
            // size; subtotals per chunk could round differently.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(states[k][c].dcSum), std::bit_cast<std::uint64_t>(states[0][c].dcSum));
            EXPECT_EQ(states[k][c].peak, states[0][c].peak);
            EXPECT_EQ(states[k][c].runs, states[0][c].runs);
            EXPECT_EQ(states[k][c].clippedSamples, states[0][c].clippedSamples);
            EXPECT_EQ(states[k][c].longestRun, states[0][c].longestRun);
            EXPECT_EQ(states[k][c].finiteSamples, states[0][c].finiteSamples);
        }
    }
}

TEST(ClipRunDetector, AbsentChannelCountsNothing)
{
    const auto x = clippedSine(4800, 48000.0, 2.0);
    ClipRunDetector d = prepared(2, 48000.0);
    feedAll(d, {x.data()}, x.size(), 512);
    d.finish();
    // The second channel was prepared but never passed to feed. It is skipped, not treated as
    // silence: silence would have counted as finite samples.
    const auto& absent = d.channel(1);
    EXPECT_EQ(absent.peak, 0.0);
    EXPECT_EQ(absent.finiteSamples, 0);
    EXPECT_EQ(absent.nonFiniteSamples, 0);
    EXPECT_EQ(absent.runs, 0);
    EXPECT_GT(d.channel(0).runs, 0);
    EXPECT_EQ(d.frame(), 4800);
}

TEST(ClipRunDetector, FeedRefusesBadCallsAndChangesNothing)
{
    const auto x = clippedSine(100, 48000.0, 2.0);
    const float* good[] = {x.data(), x.data()};
    const float* missing[] = {x.data(), nullptr};

    ClipRunDetector unprepared;
    EXPECT_FALSE(unprepared.feed(good, 1, 100));

    ClipRunDetector d = prepared(2, 48000.0);
    EXPECT_FALSE(d.feed(nullptr, 1, 100));
    // Channel 0 is valid here and only channel 1 is null. The later check that channel 0 has no
    // samples shows that all pointers are tested before any sample is used.
    EXPECT_FALSE(d.feed(missing, 2, 100));
    EXPECT_FALSE(d.feed(good, 3, 100));
    EXPECT_FALSE(d.feed(good, -1, 100));
    EXPECT_FALSE(d.feed(good, 2, -1));
    EXPECT_EQ(d.frame(), 0);
    EXPECT_EQ(d.channel(0).finiteSamples, 0);
    // With no channels the pointer array is not needed. The call succeeds and time advances by 10
    // frames.
    EXPECT_TRUE(d.feed(nullptr, 0, 10));
    EXPECT_EQ(d.frame(), 10);
    d.finish();
    EXPECT_FALSE(d.feed(good, 2, 100));
    EXPECT_EQ(d.frame(), 10);
}

} // namespace
