/*
 * Checks the readings LoudnessMeasurement gives for generated tones, silence and damaged input.
 * measure runs the whole life of a measurement: set the length, prepare, feed in slices, call
 * finishStep until it reports completion, then read. Each reading carries a value together with a
 * code or a presence flag, so the tests also check why a value is absent. The last test goes
 * through refused calls and a finish without prepare by hand.
 */
#include "core/analysis/LoudnessMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::LoudnessMeasurement;
using korvane::analysis::LoudnessReadings;
using korvane::analysis::ReadingCode;

using Audio = std::vector<std::vector<float>>;

// The phase starts at zero, so the first sample is exactly 0 and the silence tests count it as one
// more silent sample.
std::vector<float> sine(double rate, double seconds, double dbfs, double hz = 1000.0)
{
    std::vector<float> out(static_cast<std::size_t>(rate * seconds));
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return out;
}

LoudnessReadings measure(const Audio& audio, double rate, std::size_t feedFrames = 1024, double seconds = 0)
{
    LoudnessMeasurement m;
    // The length has to be in place before prepare. Without an explicit one it is the audio's own
    // length plus a second, so a 10 s tone gets 11.
    m.parameters.seconds = seconds > 0 ? seconds : std::max(1.0, static_cast<double>(audio[0].size()) / rate + 1);
    EXPECT_TRUE(m.prepare(1024, static_cast<int>(audio.size()), rate));
    std::vector<const float*> p(audio.size());
    for (std::size_t at = 0; at < audio[0].size(); at += feedFrames) {
        for (std::size_t c = 0; c < audio.size(); ++c)
            p[c] = audio[c].data() + at;
        EXPECT_TRUE(m.feed(p.data(), static_cast<int>(p.size()), static_cast<int>(std::min(feedFrames, audio[0].size() - at))));
    }
    int calls = 0;
    // The finish works in bounded steps; the cap on calls keeps a finish that never completes from
    // hanging the test run.
    while (!m.finishStep(1024))
        if (++calls > 100000)
            break;
    // Feeding is closed once the finish has run, even for a call that brings no frames.
    EXPECT_FALSE(m.feed(p.data(), static_cast<int>(p.size()), 0));
    return m.readings();
}

TEST(LoudnessMeasurement, SineReadings)
{
    const auto tone = sine(48000, 10, -20);
    // One channel with a -20 dBFS peak reads about -23 LUFS, and the second identical channel adds
    // 3 dB, which gives the -20 expected below.
    const auto r = measure({tone, tone}, 48000);
    ASSERT_TRUE(r.integratedLufs.present);
    EXPECT_NEAR(r.integratedLufs.value, -20.0, 0.1);
    ASSERT_TRUE(r.truePeakDbtp.present);
    EXPECT_NEAR(r.truePeakDbtp.value, -20.0, 0.1);
    // The peak of a sine is sqrt(2) times its RMS, which is 3.01 dB.
    EXPECT_NEAR(r.channel[0].crestFactorDb.value, 3.01, 0.01);
    EXPECT_NEAR(r.crestFactorDb.value, 3.01, 0.01);
    // With identical channels the side signal is zero, so correlation, balance and side-to-mid
    // ratio are compared exactly, without a tolerance.
    EXPECT_EQ(r.stereoCorrelation.value, 1.0);
    EXPECT_EQ(r.stereoBalanceDb.value, 0.0);
    EXPECT_EQ(r.stereoSideToMidRatio.value, 0.0);
    EXPECT_EQ(r.stereoFrames, 480000u);
    EXPECT_EQ(r.stereoBitIdenticalFrames, 480000u);
    EXPECT_EQ(r.stereoValueEqualFrames, 480000u);
    EXPECT_NEAR(r.plrDb.value, r.truePeakDbtp.value - r.integratedLufs.value, 1e-12);
    EXPECT_LT(r.channel[0].infraLowFraction.value, 1e-3);
    EXPECT_EQ(r.leadingSilence.samples, 1u) << "the sine starts at 0";
    EXPECT_TRUE(r.tailEnergyRatio.present);
    EXPECT_NEAR(r.tailEnergyRatio.value, 1.0, 0.05);
}

TEST(LoudnessMeasurement, LoudnessRangeOfTwoLevels)
{
    auto loud = sine(48000, 20, -20);
    const auto quiet = sine(48000, 20, -30);
    loud.insert(loud.end(), quiet.begin(), quiet.end());
    const auto r = measure({loud, loud}, 48000);
    ASSERT_TRUE(r.lraLu.present);
    // The tolerance leaves room for the short-term windows around the step, which hold some of
    // both levels.
    EXPECT_NEAR(r.lraLu.value, 10.0, 1.0);
    EXPECT_TRUE(r.shortTermP10.present && r.shortTermP95.present);
}

TEST(LoudnessMeasurement, ObservationsEveryTenSubHopsAfterThreeSeconds)
{
    // 48 kHz: a sub-hop is 480 frames.
    struct Case { std::size_t subHops; std::uint64_t observations; };
    // 300 sub-hops make the first full 3 s window, and the next observation falls 10 sub-hops
    // later, at 310. The cases sit one sub-hop below and exactly on each limit.
    for (const Case c : {Case{299, 0}, Case{300, 1}, Case{309, 1}, Case{310, 2}}) {
        const auto tone = sine(48000, static_cast<double>(c.subHops) * 480 / 48000, -20);
        const auto r = measure({tone}, 48000);
        EXPECT_EQ(r.shortTermObservations, c.observations) << c.subHops;
    }
    const auto shortTone = sine(48000, 2.5, -20);
    const auto r = measure({shortTone}, 48000);
    // 2.5 s never fill a 3 s window, so the percentiles and the range have nothing to work on. The
    // stereo readings are absent for another reason, the single channel.
    EXPECT_EQ(r.shortTermP50.code, ReadingCode::tooFewObservations);
    EXPECT_EQ(r.lraLu.code, ReadingCode::tooFewObservations);
    EXPECT_EQ(r.stereoCorrelation.code, ReadingCode::monoSource);
    EXPECT_EQ(r.stereoFrames, 0u);
}

TEST(LoudnessMeasurement, ObservationAbove30LufsReadsTheTopBin)
{
    // An amplitude of 10^(45 / 20), about 178 times full scale, reads near 42 LUFS in one channel,
    // well above the highest bin.
    auto hot = sine(48000, 5, 45);
    const auto r = measure({hot}, 48000);
    ASSERT_TRUE(r.shortTermP95.present);
    EXPECT_NEAR(r.shortTermP95.value, 29.9, 1e-9);
}

TEST(LoudnessMeasurement, DigitalSilence)
{
    const std::vector<float> zeros(48000 * 2, 0.0f);
    const auto r = measure({zeros, zeros}, 48000);
    // With no signal to end the run, the leading and the trailing silence both cover all 96,000
    // frames, and there is no edge between silence and sound to count.
    EXPECT_EQ(r.leadingSilence.samples, 96000u);
    EXPECT_EQ(r.trailingSilence.samples, 96000u);
    EXPECT_EQ(r.leadingDigitalSilence, 96000u);
    EXPECT_EQ(r.trailingDigitalSilence, 96000u);
    EXPECT_EQ(r.silenceEdges, 0u);
    EXPECT_EQ(r.channel[0].rms.code, ReadingCode::noSignal);
    EXPECT_EQ(r.rms.code, ReadingCode::noSignal);
    EXPECT_EQ(r.tailEnergyRatio.code, ReadingCode::noSignal);
    EXPECT_FALSE(r.integratedLufs.present);
}

TEST(LoudnessMeasurement, SilenceEdgesAndNonFiniteTail)
{
    auto tone = sine(48000, 4, -20);
    std::vector<float> track(48000, 0.0f);
    track.insert(track.end(), tone.begin(), tone.end());
    track.resize(track.size() + 24000, 0.0f);
    // The damage is in the very last sample, so the silence before the tone can still be measured
    // while the trailing one cannot.
    track.back() = std::numeric_limits<float>::quiet_NaN();
    const auto r = measure({track}, 48000);
    EXPECT_EQ(r.leadingSilence.samples, 48001u) << "the sine starts at 0";
    EXPECT_TRUE(r.leadingSilence.valid);
    EXPECT_FALSE(r.trailingSilence.valid);
    EXPECT_EQ(r.trailingSilence.code, ReadingCode::nonFiniteInput);
    // The count is kept although it is marked invalid: 23,999 zeros and the NaN make up the
    // 24,000.
    EXPECT_GE(r.trailingSilence.samples, 24000u);
    EXPECT_EQ(r.integratedLufs.code, ReadingCode::nonFiniteInput);
    EXPECT_EQ(r.truePeakDbtp.code, ReadingCode::nonFiniteInput);
    EXPECT_EQ(r.channel[0].lastSample.code, ReadingCode::nonFiniteInput);
    EXPECT_EQ(r.channel[0].nonFiniteSamples, 1u);
}

TEST(LoudnessMeasurement, TailWindowAgainstTheSpan)
{
    // A 100 ms tail window at 48 kHz is 4800 frames.
    for (const std::size_t spanFrames : {std::size_t(4799), std::size_t(4800)}) {
        std::vector<float> track(1000, 0.0f);
        // The offset of 0.6 keeps samples between 0.1 and 1.1, so no zero crossing is taken for
        // silence and the span is exactly spanFrames long.
        for (std::size_t i = 0; i < spanFrames; ++i)
            track.push_back(0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i))) + 0.6f);
        track.resize(track.size() + 1000, 0.0f);
        const auto r = measure({track}, 48000);
        EXPECT_EQ(r.programmeSpanSamples, spanFrames);
        // One frame short of the window gives a code instead of a ratio. At 4800 the tail window
        // is the whole span, so the ratio is 1.
        if (spanFrames < 4800)
            EXPECT_EQ(r.tailEnergyRatio.code, ReadingCode::spanShorterThanWindow);
        else
            EXPECT_NEAR(r.tailEnergyRatio.value, 1.0, 1e-9);
    }
}

TEST(LoudnessMeasurement, ReadingsDoNotDependOnTheFeedSize)
{
    auto left = sine(44100, 6, -14, 220);
    auto right = sine(44100, 6, -18, 330);
    // This lone spike falls at a different place in each feed size: offset 2 in a feed of 7 and
    // offset 210 in a feed of 1024.
    left[1234] = 0.99f;
    const auto a = measure({left, right}, 44100, 1);
    const auto b = measure({left, right}, 44100, 7);
    const auto c = measure({left, right}, 44100, 1024);
    for (const auto* other : {&b, &c}) {
        // Compares the whole reading byte by byte, its state as well as its value.
        EXPECT_EQ(std::memcmp(&a.integratedLufs, &other->integratedLufs, sizeof a.integratedLufs), 0);
        EXPECT_EQ(a.integratedLufs.value, other->integratedLufs.value);
        EXPECT_EQ(a.truePeakDbtp.value, other->truePeakDbtp.value);
        EXPECT_EQ(a.channel[0].rms.value, other->channel[0].rms.value);
        EXPECT_EQ(a.channel[1].infraLowFraction.value, other->channel[1].infraLowFraction.value);
        EXPECT_EQ(a.stereoCorrelation.value, other->stereoCorrelation.value);
        EXPECT_EQ(a.shortTermP50.value, other->shortTermP50.value);
        EXPECT_EQ(a.tailEnergyRatio.value, other->tailEnergyRatio.value);
        EXPECT_EQ(a.silenceEdges, other->silenceEdges);
    }
}

TEST(LoudnessMeasurement, RefusalsAndTheUnpreparedFinish)
{
    LoudnessMeasurement m;
    // Without a prepare there is nothing to finish, so the answer is true and a loop like the one
    // in measure ends at once.
    EXPECT_TRUE(m.finishStep(10));
    EXPECT_FALSE(m.prepare(1024, 17, 48000));
    EXPECT_FALSE(m.prepare(1024, 2, 7000));
    m.parameters.seconds = 10;
    ASSERT_TRUE(m.prepare(1024, 2, 48000));
    std::vector<float> samples(100, 0.1f);
    const float* one[] = {samples.data(), nullptr};
    EXPECT_FALSE(m.feed(one, 2, 100));
    // The array has two entries, so a count above the prepared two must be refused before the
    // pointers are read.
    EXPECT_FALSE(m.feed(one, 3, 100));
    EXPECT_FALSE(m.feed(one, 1, -1));
    // Fewer channels than prepared are accepted, and the null second entry does not matter because
    // the count leaves it out.
    EXPECT_TRUE(m.feed(one, 1, 100));
    EXPECT_FALSE(m.finishStep(0));
    EXPECT_FALSE(m.finishStep(1));
    // Feeding is refused from the time a finish has been started, although neither step above
    // completed it.
    EXPECT_FALSE(m.feed(one, 1, 100));
}

} // namespace
