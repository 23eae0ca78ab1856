/*
 * Plays generated signals through ServiceVoice and judges gain, delay, limiting and muting from
 * the rendered samples. A typical test sets the wanted state, prepares the voice for a block size
 * and a rate, then renders. A set with snap before the preparation makes the first block start at
 * the wanted gain instead of ramping to it. The sources compute a sample from channel and frame
 * alone, so separate runs can be compared sample for sample.
 */
#include "meter/app/ServiceVoice.h"
#include "meter/app/tests/AllocationCounter.h"
#include "meter/app/tests/GeneratedSource.h"

#include "core/analysis/TruePeakMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

using orvello::meter::ServiceVoice;
using orvello::testing::GeneratedSource;
using orvello::testing::render;

constexpr double kPi = 3.14159265358979323846;

// Takes the first index on a tie, so an all-zero channel gives 0 and cannot pass for a latency of
// 107 or 111 frames.
std::size_t loudestAt(const std::vector<float>& samples)
{
    return static_cast<std::size_t>(std::max_element(samples.begin(), samples.end(),
                                                     [](float a, float b) { return std::abs(a) < std::abs(b); })
                                    - samples.begin());
}

float noise(int channel, std::int64_t frame)
{
    // A fixed pseudo-random signal that any block split reproduces.
    std::uint32_t x = static_cast<std::uint32_t>(frame * 2654435761u) ^ static_cast<std::uint32_t>(channel * 40503u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // The low 16 bits, 0 to 65535, are scaled to the range from -1 to just under 1. Channel 0 at
    // frame 0 hashes to 0 and gives exactly -1.
    return static_cast<float>(x & 0xffffu) / 32768.0f - 1.0f;
}

TEST(ServiceVoiceTest, AnImpulseComesOutOneLatencyLateAsItIsAndAsTheService)
{
    struct Case { double rate; int latency; bool asService; };
    for (const Case c : {Case {48000.0, 111, false}, Case {48000.0, 111, true},
                         Case {44100.0, 107, false}, Case {44100.0, 107, true}})
    {
        SCOPED_TRACE(testing::Message() << c.rate << (c.asService ? " service" : " as it is"));
        GeneratedSource source([](int, std::int64_t frame) { return frame == 0 ? 1.0f : 0.0f; });
        ServiceVoice voice(source);
        // 0 dB without limiting, so the two paths may differ in their filtering but not in level
        // or delay.
        voice.set(0.0, false, c.asService, true);
        voice.prepareToPlay(512, c.rate);
        ASSERT_TRUE(voice.limiterReady());
        EXPECT_EQ(voice.latency(), c.latency);
        const auto out = render(voice, 2, 2048, 512);
        for (const auto& channel : out)
        {
            EXPECT_EQ(loudestAt(channel), static_cast<std::size_t>(c.latency));
            // The path as it is must be exact: a single 1 at the latency and zeros elsewhere. The
            // service path is held to the place of its peak.
            if (!c.asService)
                for (std::size_t i = 0; i < channel.size(); ++i)
                    ASSERT_EQ(channel[i], i == static_cast<std::size_t>(c.latency) ? 1.0f : 0.0f) << i;
        }
    }
}

TEST(ServiceVoiceTest, TheLimiterKeepsAFullScaleToneRaisedBySixDecibelsUnderTheCeiling)
{
    constexpr double rate = 48000.0;
    GeneratedSource source([](int, std::int64_t frame) {
        return static_cast<float>(std::sin(2.0 * kPi * 997.0 * static_cast<double>(frame) / rate));
    });
    ServiceVoice voice(source);
    // 6 dB is a factor of about 1.995, so without the limiter the tone would peak near 2.
    voice.set(6.0, true, true, true);
    voice.prepareToPlay(512, rate);
    const auto out = render(voice, 2, 48000, 512);

    korvane::analysis::TruePeakMeter meter;
    ASSERT_TRUE(meter.prepare(1024, 2, rate));
    // Skips the first 100 ms, which hold the latency and the limiter's start, and leaves 43200
    // frames to measure.
    const int from = 4800;
    const float* channels[2] = {out[0].data() + from, out[1].data() + from};
    ASSERT_TRUE(meter.feed(channels, 2, 48000 - from));
    meter.flush();
    const double truePeakDb = 20.0 * std::log10(meter.truePeak);
    // The upper bound is about 0.90 in linear terms. The lower one, about 0.71, makes the test
    // fail for an output that is silent or turned down too far.
    EXPECT_LE(truePeakDb, -0.9);
    EXPECT_GT(truePeakDb, -3.0);
}

TEST(ServiceVoiceTest, MinusOneHundredDecibelsIsSilenceAsTheService)
{
    GeneratedSource source(noise);
    ServiceVoice voice(source);
    voice.set(-100.0, false, true, true);
    voice.prepareToPlay(512, 48000.0);
    for (const auto& channel : render(voice, 2, 4096, 512))
        for (float s : channel)
            ASSERT_EQ(s, 0.0f);
    // The cut-off includes -100 itself: the plain formula would give 0.00001 there, but the gain
    // must be exactly 0. At -99.9 the formula still applies.
    EXPECT_EQ(ServiceVoice::linearGain(-100.0), 0.0f);
    EXPECT_EQ(ServiceVoice::linearGain(-120.0), 0.0f);
    EXPECT_GT(ServiceVoice::linearGain(-99.9), 0.0f);
}

TEST(ServiceVoiceTest, AGainChangeRampsLinearlyOverThirtyMilliseconds)
{
    GeneratedSource source([](int, std::int64_t) { return 1.0f; });
    ServiceVoice voice(source);
    voice.set(0.0, false, true, true);
    voice.prepareToPlay(512, 48000.0);
    // Runs well past the 111 frames of latency, so the next render starts from a steady output of
    // 1.
    render(voice, 2, 4096, 512);
    voice.set(-6.0, false, true, false);
    const auto out = render(voice, 2, 4096, 512)[0];
    const double target = std::pow(10.0, -6.0 / 20.0);
    EXPECT_NEAR(target, 0.501, 0.0005);
    // 30 ms at 48 kHz are 1440 frames. The gain acts ahead of the delay, so step k shows at frame
    // 111 + k, where k + 1 steps have been taken: k = 0 gives about 0.99965, the first small step
    // down from 1.
    for (int k = 0; k < 1440; k += 60)
        EXPECT_NEAR(out[static_cast<std::size_t>(111 + k)], 1.0 + (target - 1.0) * (k + 1) / 1440.0, 2e-3) << k;
    EXPECT_NEAR(out[111 + 720], (1.0 + target) / 2.0, 2e-3);
    // From frame 1551 on, the ramp has ended and the target must hold without drift.
    for (std::size_t i = 111 + 1440; i < out.size(); ++i)
        ASSERT_NEAR(out[i], target, 1e-3) << i;
}

TEST(ServiceVoiceTest, ASnapJumpsAtTheNextBlockEvenAfterASetWithoutSnap)
{
    GeneratedSource source([](int, std::int64_t) { return 1.0f; });
    ServiceVoice voice(source);
    voice.set(0.0, false, true, true);
    voice.prepareToPlay(512, 48000.0);
    render(voice, 2, 4096, 512);
    voice.set(-6.0, false, true, true);
    // Repeats the same state without snap before a block has been rendered. The pending snap must
    // survive this, or the gain would ramp.
    voice.set(-6.0, false, true, false);
    const auto out = render(voice, 2, 2048, 512)[0];
    // After the limiter's reset and its filters' settling, the new gain holds at once.
    for (std::size_t i = 111 + 128; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.501, 1e-3) << i;
}

TEST(ServiceVoiceTest, ARefusedLimiterLeavesTheBlendBetweenUnityAndTheGainWithoutDelay)
{
    struct Case { double gainDb; bool asService; };
    for (const Case c : {Case {-6.0, true}, Case {-6.0, false}, Case {3.0, true}, Case {-100.0, true}})
    {
        SCOPED_TRACE(testing::Message() << c.gainDb << (c.asService ? " service" : " as it is"));
        GeneratedSource source(noise);
        ServiceVoice voice(source);
        voice.set(c.gainDb, true, c.asService, true);
        // The limiter refuses a rate of 20 Hz, so the voice has to play without it although
        // limiting is asked for.
        voice.prepareToPlay(16, 20.0);
        EXPECT_FALSE(voice.limiterReady());
        EXPECT_EQ(voice.latency(), 0);
        const auto out = render(voice, 2, 200, 16);
        const float g = ServiceVoice::linearGain(c.gainDb);
        // The blend is 1 for the service and 0 for the sound as it is. At -100 dB the expected
        // factor is 1 + (0 - 1) * 1 = 0 for the service; with blend 0 it is 1 whatever the gain.
        const float b = c.asService ? 1.0f : 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 200; ++i)
            {
                const float dry = noise(ch, i);
                ASSERT_FLOAT_EQ(out[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)], dry * (1.0f + (g - 1.0f) * b)) << i;
            }
    }
}

TEST(ServiceVoiceTest, BlocksAreCutIntoChunksOfThePreparedSize)
{
    {
        GeneratedSource source(noise);
        ServiceVoice voice(source);
        voice.prepareToPlay(32, 48000.0);
        // The voice rounds its own block size up to 64, while the source is prepared with the 32
        // that was asked for.
        EXPECT_EQ(voice.blockSize(), 64);
        EXPECT_EQ(source.preparedBlock, 32);
    }
    // One block of 5000 after preparing for 512 gives what blocks of 512 give, mid-ramp and limiting.
    std::vector<std::vector<float>> runs[2];
    for (int run = 0; run < 2; ++run)
    {
        // Peaks near 3, raised by 4 dB, reach about 4.75, so the limiter has to work throughout.
        GeneratedSource source([](int ch, std::int64_t frame) { return 3.0f * noise(ch, frame); });
        ServiceVoice voice(source);
        voice.set(0.0, false, false, true);
        voice.prepareToPlay(512, 48000.0);
        // Set without snap after the snapped start, so gain, limiter and blend all change from the
        // first rendered frame on.
        voice.set(4.0, true, true, false);
        runs[run] = render(voice, 2, 5000, run == 0 ? 5000 : 512);
    }
    // Compared exactly: a ramp or limiter state that depended on the size of the caller's block
    // would show here. 5000 is no multiple of 512, so a remainder of 392 frames is covered too.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(ServiceVoiceTest, AThirdChannelIsSilentAndAMonoOutputIsItsOwnFirstChannel)
{
    // Ignores the channel, so left and right are equal. The second channel then brings no peak of
    // its own that could make the limiter treat the wide voice differently from the mono one.
    auto stereo = [](int, std::int64_t frame) { return 2.0f * noise(0, frame); };
    GeneratedSource three(stereo), one(stereo);
    ServiceVoice wide(three), mono(one);
    for (auto* v : {&wide, &mono})
    {
        v->set(2.0, true, true, true);
        v->prepareToPlay(256, 48000.0);
    }
    const auto outWide = render(wide, 3, 3000, 256);
    const auto outMono = render(mono, 1, 3000, 256);
    for (float s : outWide[2])
        ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(outMono[0], outWide[0]);
}

TEST(ServiceVoiceTest, ANonFiniteGainCountsAsZeroDecibels)
{
    GeneratedSource source(noise);
    ServiceVoice voice(source);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        voice.set(bad, false, true, true);
        EXPECT_EQ(voice.wanted().gainDb, 0.0);
    }
    voice.prepareToPlay(512, 48000.0);
    for (const auto& channel : render(voice, 2, 2048, 512))
        for (float s : channel)
            ASSERT_TRUE(std::isfinite(s));
}

TEST(ServiceVoiceTest, NonFiniteSamplesPlayAsSilenceAndLeaveTheLimiterWorking)
{
    GeneratedSource source([](int ch, std::int64_t frame) {
        // Ten bad frames, NaN on the left and infinity on the right. One of them kept in a filter
        // or gain state would spoil what follows.
        if (frame >= 1000 && frame < 1010)
            return ch == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        return 0.5f * noise(ch, frame);
    });
    ServiceVoice voice(source);
    voice.set(6.0, true, true, true);
    voice.prepareToPlay(512, 48000.0);
    const auto out = render(voice, 2, 9600, 512);
    for (const auto& channel : out)
    {
        for (float s : channel)
            ASSERT_TRUE(std::isfinite(s));
        float loudest = 0.0f;
        // Looks well after the bad frames. Noise of 0.5 raised by 6 dB would peak near 0.998, so
        // staying under 0.95 shows that the limiter still limits, and passing 0.5 shows that it
        // has not stayed shut.
        for (std::size_t i = 4800; i < channel.size(); ++i)
            loudest = std::max(loudest, std::abs(channel[i]));
        EXPECT_GT(loudest, 0.5f);
        EXPECT_LT(loudest, 0.95f);
    }
}

TEST(ServiceVoiceTest, RenderingAllocatesNothing)
{
    GeneratedSource source(noise);
    ServiceVoice voice(source);
    voice.prepareToPlay(512, 48000.0);
    // The buffer is made before the counter, so its own memory is not counted. The blocks are
    // requested directly because render returns vectors, which allocate.
    juce::AudioBuffer<float> buffer(3, 5000);
    orvello::testing::AllocationCounter counter;
    // Snaps, ramps, limiter switches, blends and oversized blocks, on three channels.
    const struct { double gain; bool limits, asService, snap; int frames; } steps[] = {
        {0.0, false, false, true, 512}, {-6.0, true, true, false, 5000}, {3.0, false, true, false, 300},
        {-100.0, true, false, true, 512}, {1.0, true, true, false, 32},
    };
    for (const auto& step : steps)
    {
        voice.set(step.gain, step.limits, step.asService, step.snap);
        juce::AudioSourceChannelInfo info(&buffer, 0, step.frames);
        voice.getNextAudioBlock(info);
    }
    EXPECT_EQ(counter.count(), 0);
    // Comes after the check for 0, since it allocates on purpose: a string of 200 characters
    // proves that a count of 0 was not due to a counter that sees nothing.
    const auto text = juce::String::repeatedString("allocated ", 20);
    EXPECT_GT(counter.count(), 0) << "the counter sees allocations";
}

} // namespace
