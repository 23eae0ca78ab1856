/*
 * Checks the sample statistics and spectral cutoff findings of SourceForensics against signals
 * whose answers follow from how they are built. The helpers make noise, low-passed noise and an
 * ideal brick wall; run() streams them in blocks and then calls finish(), after which the tests
 * read channelRecords and walls. The calls go prepare(), feed(), finish(), with parameters set
 * before prepare(); a feed before prepare() or after finish() is refused. Random input comes from
 * fixed seeds, so repeated runs see the same samples.
 */
#include "core/analysis/SourceForensics.h"
#include "core/dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::ForensicsReason;
using korvane::analysis::SourceForensics;

constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;

/** A repeatable uniform value in -1..1. */
struct Noise
{
    // Must not be zero: the shifts and xors map zero to itself, and next() would then return -1 on
    // each call.
    std::uint32_t state = 2463534242u;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // A non-zero 32-bit state over 2^31 lies strictly between 0 and 2, so the result lies
        // strictly between -1 and 1.
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

std::vector<float> whiteNoise(std::size_t frames, double amplitude, std::uint32_t seed = 2463534242u)
{
    Noise n{seed};
    std::vector<float> s(frames);
    for (float& v : s)
        v = static_cast<float>(amplitude * n.next());
    return s;
}

/** `s` through a Blackman-windowed sinc low-pass of 1023 taps at `hz`. */
std::vector<float> lowPassed(const std::vector<float>& s, double hz)
{
    // An odd count puts one tap exactly in the middle, at i = 511, so the filter is symmetric and
    // delays the signal by 511 samples.
    constexpr int taps = 1023;
    std::vector<double> h(taps);
    const double fc = hz / kRate;
    for (int i = 0; i < taps; ++i)
    {
        const double m = i - (taps - 1) / 2.0;
        // At the middle tap the quotient would be 0/0, so its limit 2 * fc is used: 2/3 for 16 kHz
        // at 48 kHz.
        const double sinc = m == 0.0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * m) / (kPi * m);
        const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * i / (taps - 1)) + 0.08 * std::cos(4.0 * kPi * i / (taps - 1));
        h[static_cast<std::size_t>(i)] = sinc * w;
    }
    std::vector<float> out(s.size(), 0.0f);
    for (std::size_t n = 0; n < s.size(); ++n)
    {
        double acc = 0.0;
        // Samples before the start count as zero, and k <= n keeps the unsigned index from
        // wrapping.
        for (int k = 0; k < taps && static_cast<std::size_t>(k) <= n; ++k)
            acc += h[static_cast<std::size_t>(k)] * s[n - static_cast<std::size_t>(k)];
        out[n] = static_cast<float>(acc);
    }
    return out;
}

/** 2^17 samples of noise with a flat spectrum below `hz` and none above: an ideal brick wall. */
std::vector<float> brickWalledNoise(double hz)
{
    constexpr std::size_t n = std::size_t{1} << 17;
    std::vector<std::complex<double>> spectrum(n);
    Noise phase;
    // Bins are 48000 / 131072, about 0.366 Hz, apart, so a limit of 16 kHz fills k = 1 to 43690.
    // DC and the Nyquist bin stay zero.
    for (std::size_t k = 1; k < n / 2 && static_cast<double>(k) * kRate / n < hz; ++k)
    {
        spectrum[k] = std::polar(1.0, kPi * phase.next());
        // The mirrored conjugate makes the transform real apart from rounding, which is why only
        // real() is read below.
        spectrum[n - k] = std::conj(spectrum[k]);
    }
    korvane::dsp::fft(spectrum, 1);
    double peak = 0.0;
    for (const auto& v : spectrum)
        peak = std::max(peak, std::fabs(v.real()));
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(0.5 * spectrum[i].real() / peak);
    return s;
}

// `given` is the channel count announced to feed() and may be below channels.size(). The first
// channel's length sets the loop, so the others must be at least as long. A failed ASSERT leaves
// only this helper, before finish(), and the calling test goes on.
void run(SourceForensics& f, const std::vector<std::vector<float>>& channels, std::int32_t given)
{
    for (std::size_t at = 0; at < channels[0].size(); at += 1024)
    {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(1024, channels[0].size() - at));
        std::vector<const float*> data;
        for (const auto& c : channels)
            data.push_back(c.data() + at);
        ASSERT_TRUE(f.feed(data.data(), given, n));
    }
    f.finish();
}

// The exponent is the smallest h >= 0 for which x * 2^h is an integer: 3/65536 needs 16, -0.75 =
// -3/4 needs 2, and 2.0 stays at 0 instead of going negative. The cases at 2^-140 and 2^-149 are
// subnormal floats.
TEST(SourceForensics, GridExponents)
{
    struct Case
    {
        float x;
        std::int32_t h;
    };
    const Case cases[] = {
        {1.0f, 0},           {-1.0f, 0},          {2.0f, 0},      {0.5f, 1},
        {1.0f / 32768, 15},  {3.0f / 65536, 16},  {-0.75f, 2},    {std::ldexp(1.0f, -24), 24},
        {std::ldexp(1.0f, -149), 149},            {std::ldexp(3.0f, -149), 149},
        {std::ldexp(1.0f, -140), 140},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceForensics::gridExponent(c.x), c.h) << c.x;
    // 0.1f is 13421773 / 2^27 with an odd numerator, so it needs a far finer grid than 16-bit PCM.
    EXPECT_GE(SourceForensics::gridExponent(0.1f), 24);
}

TEST(SourceForensics, SampleStatisticsPerChannel)
{
    // Channel 0: 16-bit PCM noise; channel 1: the same scaled by a float gain.
    std::vector<float> pcm = whiteNoise(20000, 0.9);
    // Multiples of 1/32768 bound the grid exponent by 15. The peak also stays below 0.9, since 0.9
    // * 32768 = 29491.2 rounds down to 29491.
    for (float& v : pcm)
        v = std::round(v * 32768.0f) / 32768.0f;
    std::vector<float> scaled = pcm;
    for (float& v : scaled)
        v *= 0.7f;
    // Set after the copy, so only channel 0 gets one zero of each sign. The noise may round to
    // zero elsewhere too, hence the lower bound of 2.
    pcm[10] = -0.0f;
    pcm[11] = 0.0f;

    SourceForensics f;
    ASSERT_TRUE(f.prepare(2, kRate));
    run(f, {pcm, scaled}, 2);
    const auto& a = f.channelRecords[0];
    EXPECT_LE(a.maxGridExponent, 15);
    EXPECT_EQ(a.offGridSamples, 0);
    EXPECT_EQ(a.firstOffGridSample, -1);
    EXPECT_GE(a.zeroSamples, 2);
    EXPECT_EQ(a.zeroSamples + a.nonZeroSamples, 20000);
    EXPECT_TRUE(a.distinctTracking);
    EXPECT_LE(a.absPeak, 0.9);
    const auto& b = f.channelRecords[1];
    EXPECT_GE(b.maxGridExponent, 24);
    EXPECT_GT(b.offGridSamples, 0);
    EXPECT_GE(b.firstOffGridSample, 0);
    // Zeros have no place in the histogram, so its sum matches nonZeroSamples and not the frame
    // count.
    std::int64_t histogram = 0;
    for (const auto n : b.gridHistogram)
        histogram += n;
    EXPECT_EQ(histogram, b.nonZeroSamples);
}

// The two zeros compare equal but differ in their bits, so telling values apart by raw bits would
// give 3 distinct ones, not 2. The second 0.5, at index 4, ties with the first and does not move
// firstMaxGridSample.
TEST(SourceForensics, NegativeZeroIsTheSameValueAsZero)
{
    SourceForensics f;
    ASSERT_TRUE(f.prepare(1, kRate));
    run(f, {{0.0f, -0.0f, 0.5f, -0.0f, 0.5f}}, 1);
    const auto& r = f.channelRecords[0];
    EXPECT_EQ(r.zeroSamples, 3);
    EXPECT_EQ(r.nonZeroSamples, 2);
    EXPECT_EQ(r.distinctValues, 2);
    EXPECT_EQ(r.maxGridExponent, 1);
    EXPECT_EQ(r.firstMaxGridSample, 2);
}

// The limit is inclusive: 0.5 is the fourth distinct value and is still tracked, while 0.625 is
// the fifth, which clears distinctTracking and leaves the count at 4. A count equal to the limit
// is therefore exact only while the flag is set.
TEST(SourceForensics, TheValueAfterTheLimitStopsTracking)
{
    SourceForensics f;
    f.parameters.distinctLimit = 4;
    ASSERT_TRUE(f.prepare(1, kRate));
    run(f, {{0.125f, 0.25f, 0.125f, 0.375f, 0.5f, 0.5f, 0.625f, 0.75f}}, 1);
    EXPECT_EQ(f.channelRecords[0].distinctValues, 4);
    EXPECT_FALSE(f.channelRecords[0].distinctTracking);

    SourceForensics exact;
    exact.parameters.distinctLimit = 4;
    ASSERT_TRUE(exact.prepare(1, kRate));
    run(exact, {{0.125f, 0.25f, 0.125f, 0.375f, 0.5f, 0.5f}}, 1);
    EXPECT_EQ(exact.channelRecords[0].distinctValues, 4);
    EXPECT_TRUE(exact.channelRecords[0].distinctTracking);
}

TEST(SourceForensics, AbsentNonFiniteAndShortSources)
{
    const std::vector<float> noise = whiteNoise(40000, 0.5);
    SourceForensics f;
    ASSERT_TRUE(f.prepare(2, kRate));
    // Two channels are prepared but one is given, so channel 1 is absent throughout. Its three
    // windows are invalid, and the totals add over channels: three used from channel 0, three
    // holed from channel 1.
    run(f, {noise, noise}, 1);
    EXPECT_EQ(f.channelRecords[1].absentSamples, 40000);
    EXPECT_EQ(f.channelRecords[1].validFrames, 0);
    EXPECT_EQ(f.channelRecords[1].invalidFrames, 3);
    EXPECT_EQ(f.channelRecords[0].validFrames, 3);
    EXPECT_EQ(f.walls[1].reason, ForensicsReason::noUsableFrames);
    EXPECT_EQ(f.framesUsedTotal, 3);
    EXPECT_EQ(f.framesHoledTotal, 3);

    // A NaN in every window: frames exist, none usable.
    std::vector<float> holed = noise;
    // The NaNs are 8000 samples apart, closer than a 16384-sample window is long, so no window can
    // avoid them.
    for (std::size_t i = 0; i < holed.size(); i += 8000)
        holed[i] = std::numeric_limits<float>::quiet_NaN();
    SourceForensics g;
    ASSERT_TRUE(g.prepare(1, kRate));
    run(g, {holed}, 1);
    EXPECT_EQ(g.channelRecords[0].nonFiniteSamples, 5);
    EXPECT_EQ(g.channelRecords[0].validFrames, 0);
    EXPECT_EQ(g.walls[0].reason, ForensicsReason::noUsableFrames);

    SourceForensics brief;
    ASSERT_TRUE(brief.prepare(1, kRate));
    // One sample short of a full window: no frame forms at all, which is reported differently from
    // frames that formed and were rejected.
    run(brief, {std::vector<float>(noise.begin(), noise.begin() + 16383)}, 1);
    EXPECT_EQ(brief.channelRecords[0].validFrames, 0);
    EXPECT_EQ(brief.walls[0].reason, ForensicsReason::noFrames);
    EXPECT_EQ(brief.walls[1].reason, ForensicsReason::noFrames);
}

TEST(SourceForensics, WallOfBrickWalledNoise)
{
    const std::vector<float> noise = whiteNoise(96000, 0.5);
    // Cut at 16 kHz over a flat floor 50 dB down, as a coded source with its dither.
    std::vector<float> cut = lowPassed(noise, 16000.0);
    // A second seed keeps the floor from being a scaled copy of the noise. Both share one
    // distribution, so the amplitude ratio 10^-2.5 alone sets the 50 dB expected of localDropDb.
    const std::vector<float> floor = whiteNoise(cut.size(), 0.5 * std::pow(10.0, -50.0 / 20.0), 88172645u);
    for (std::size_t i = 0; i < cut.size(); ++i)
        cut[i] += floor[i];
    SourceForensics f;
    ASSERT_TRUE(f.prepare(1, kRate));
    run(f, {cut}, 1);
    const SourceForensics::Wall& w = f.walls[0];
    EXPECT_EQ(w.reason, ForensicsReason::ok);
    ASSERT_TRUE(w.valid);
    EXPECT_NEAR(w.cutoffHz, 16000.0, 2 * 49.8046875);
    EXPECT_GT(w.dropDb, 24.0);
    EXPECT_TRUE(w.sharp);
    EXPECT_FALSE(w.transitionClipped);
    EXPECT_LT(w.transitionHz, 500.0);
    EXPECT_NEAR(w.localDropDb, 50.0, 3.0);
    EXPECT_FALSE(w.nearNyquist);
    EXPECT_NEAR(w.cutoffFractionOfNyquist, 16000.0 / 24000.0, 0.01);
    // The average of one channel is that channel.
    EXPECT_EQ(f.walls[1].cutoffHz, w.cutoffHz);
    EXPECT_EQ(f.walls[1].framesUsed, w.framesUsed);

    // An ideal brick wall, with nothing but rounding above it.
    SourceForensics ideal;
    ASSERT_TRUE(ideal.prepare(1, kRate));
    run(ideal, {brickWalledNoise(16000.0)}, 1);
    ASSERT_TRUE(ideal.walls[0].valid);
    EXPECT_NEAR(ideal.walls[0].cutoffHz, 16000.0, 2 * 49.8046875);
    EXPECT_GT(ideal.walls[0].dropDb, 100.0);
    EXPECT_TRUE(ideal.walls[0].sharp);
    EXPECT_FALSE(ideal.walls[0].nearNyquist);
    EXPECT_TRUE(ideal.walls[0].emptyAboveValid);

    SourceForensics open;
    ASSERT_TRUE(open.prepare(1, kRate));
    run(open, {noise}, 1);
    EXPECT_FALSE(open.walls[0].valid);
    EXPECT_TRUE(open.walls[0].reason == ForensicsReason::noCandidate
                || open.walls[0].reason == ForensicsReason::dropTooSmall);
    EXPECT_EQ(open.walls[0].emptyAboveReason, ForensicsReason::nothingEmptyAbove);

    SourceForensics silent;
    ASSERT_TRUE(silent.prepare(1, kRate));
    // 40000 zeros do fill whole windows, so the reason is the missing signal and not missing
    // frames.
    run(silent, {std::vector<float>(40000, 0.0f)}, 1);
    EXPECT_EQ(silent.walls[0].reason, ForensicsReason::noSignal);
    EXPECT_EQ(silent.walls[0].emptyAboveReason, ForensicsReason::noSignal);
}

TEST(SourceForensics, EmptyBandAboveASourceOfTonesBelow10k)
{
    // Many tones between 1 and 10 kHz and nothing above: the top is empty.
    Noise n;
    std::vector<double> hz(100);
    // Maps -1..1 onto 1000..10000 Hz; a draw of 0 gives 5500.
    for (double& f : hz)
        f = 1000.0 + 9000.0 * (n.next() + 1.0) / 2.0;
    std::vector<float> tones(60000);
    for (std::size_t i = 0; i < tones.size(); ++i)
    {
        double v = 0.0;
        for (const double f : hz)
            v += 0.005 * std::sin(2.0 * kPi * f * static_cast<double>(i) / kRate);
        tones[i] = static_cast<float>(v);
    }
    SourceForensics f;
    ASSERT_TRUE(f.prepare(1, kRate));
    run(f, {tones}, 1);
    const SourceForensics::Wall& w = f.walls[0];
    ASSERT_TRUE(w.emptyAboveValid);
    EXPECT_EQ(w.emptyAboveReason, ForensicsReason::ok);
    EXPECT_GT(w.emptyAboveHz, 10000.0);
    EXPECT_LT(w.emptyAboveHz, 12000.0);
    EXPECT_NEAR(w.emptyAboveFractionOfNyquist, w.emptyAboveHz / 24000.0, 1e-12);
    EXPECT_TRUE(w.valid);
}

TEST(SourceForensics, RefusedCalls)
{
    SourceForensics f;
    const float x[4] = {};
    const float* data[1] = {x};
    EXPECT_FALSE(f.feed(data, 1, 4));
    EXPECT_FALSE(f.prepare(0, kRate));
    EXPECT_FALSE(f.prepare(1, 4000.0));
    f.parameters.fftOrder = 7;
    EXPECT_FALSE(f.prepare(1, kRate));
    f.parameters.fftOrder = 14;
    ASSERT_TRUE(f.prepare(1, kRate));
    EXPECT_FALSE(f.feed(data, 2, 4));
    EXPECT_FALSE(f.feed(data, 1, -1));
    EXPECT_FALSE(f.feed(nullptr, 1, 4));
    EXPECT_TRUE(f.feed(data, 1, 4));
    // Only the accepted feed counts; the refused ones before it added nothing.
    EXPECT_EQ(f.samplesProcessed, 4);
    f.finish();
    EXPECT_FALSE(f.feed(data, 1, 4));
}

} // namespace
