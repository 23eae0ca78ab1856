/*
 * Designs equaliser sections at 48 kHz and compares the magnitude response of the resulting
 * coefficients with values known from the analogue shapes. The small helpers turn hertz into
 * radians per sample and magnitudes into decibels, so most expectations read as a level at a
 * frequency. Single sections come first, then cascades, whose designers fill the sections and
 * return how many they used, and last the state-variable coefficients, which are compared
 * directly. Where a response should reach zero, the tests compare linear magnitudes, because the
 * decibel value would be minus infinity.
 */
#include "core/eq/BandCascades.h"
#include "core/eq/FilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace korvane::eq;

constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;

double omegaOf(double hz, double rate = kRate) { return 2.0 * kPi * hz / rate; }
double db(double m) { return 20.0 * std::log10(m); }
double sectionDb(const Biquad& s, double hz, double rate = kRate) { return db(biquadMagnitude(s, omegaOf(hz, rate))); }

// Multiplies the linear magnitudes and takes one logarithm at the end. The count has to be stored
// in the cascade beforehand; a count of 0 gives 0 dB.
double cascadeDb(const Cascade& c, double hz, double rate = kRate)
{
    double m = 1.0;
    for (int i = 0; i < c.count; ++i)
        m *= biquadMagnitude(c.sections[static_cast<std::size_t>(i)], omegaOf(hz, rate));
    return db(m);
}

TEST(FilterDesign, MatchedPassesAtTheirCorner)
{
    Biquad hp, lp, ap;
    matchedHighPass(hp, 1000, kRate, 0.7071);
    matchedLowPass(lp, 1000, kRate, 0.7071);
    matchedAllPass(ap, 1000, kRate, 0.7071);
    // A second-order pass has a magnitude equal to its Q at the corner, and 20 * log10(0.7071) is
    // -3.01.
    EXPECT_NEAR(sectionDb(hp, 1000), -3.01, 0.01);
    EXPECT_NEAR(sectionDb(lp, 1000), -3.01, 0.01);
    // Two poles fall 40 dB per decade, and 100 Hz is one decade below the corner.
    EXPECT_NEAR(sectionDb(hp, 100), -40.0, 0.2);
    EXPECT_NEAR(sectionDb(lp, 10000), -40.0, 1.0);
    EXPECT_NEAR(sectionDb(lp, 23990), -52.0, 2.0);
    // A zero exactly at Nyquist would make the logarithm infinite, so this shows the low-pass
    // keeps some level there.
    EXPECT_TRUE(std::isfinite(sectionDb(lp, 24000)));
    for (double hz : {20.0, 500.0, 1000.0, 5000.0, 20000.0})
        EXPECT_NEAR(sectionDb(ap, hz), 0.0, 1e-9) << hz;
}

TEST(FilterDesign, BellIsExactAtItsCentreAndTheCutInvertsTheBoost)
{
    Biquad up, down;
    matchedBell(up, 1000, kRate, 1.0, std::pow(10.0, 6.0 / 20.0));
    matchedBell(down, 1000, kRate, 1.0, std::pow(10.0, -6.0 / 20.0));
    EXPECT_NEAR(sectionDb(up, 1000), 6.0, 1e-6);
    EXPECT_NEAR(sectionDb(down, 1000), -6.0, 1e-6);
    // The product of the linear magnitudes must be 1 away from the centre too, so a boost followed
    // by the equal cut cancels across the band.
    for (double hz : {30.0, 300.0, 3000.0, 15000.0, 23000.0})
        EXPECT_NEAR(biquadMagnitude(up, omegaOf(hz)) * biquadMagnitude(down, omegaOf(hz)), 1.0, 1e-9) << hz;
    Biquad flat;
    matchedBell(flat, 1000, kRate, 1.0, 1.0);
    EXPECT_NEAR(sectionDb(flat, 5000), 0.0, 1e-9);
}

TEST(FilterDesign, BandPassAndNotchSections)
{
    Biquad bp, notch;
    matchedBandPass(bp, 1000, kRate, 2.0);
    EXPECT_NEAR(sectionDb(bp, 1000), 0.0, 1e-6);
    // One octave off centre the detuning is 2 * (2 - 0.5) = 3, so the level is 1 / sqrt(1 + 9), or
    // -10 dB.
    EXPECT_NEAR(sectionDb(bp, 500), -10.0, 0.3);
    EXPECT_NEAR(sectionDb(bp, 2000), -10.0, 0.3);
    matchedNotch(notch, 1000, kRate, 1.0);
    EXPECT_NEAR(biquadMagnitude(notch, 0.0), 1.0, 1e-12);
    EXPECT_LT(biquadMagnitude(notch, omegaOf(1000)), 1e-9);

    // The series below w = 0.02 meets the closed form.
    const double edge = 0.02 * kRate / (2.0 * kPi);
    // The edge lies near 152.8 Hz. The two corners are almost equal, so a larger difference in b0
    // could only be a jump between the two formulas.
    Biquad below, above;
    matchedBandPass(below, edge * (1.0 - 1e-12), kRate, 1.0);
    matchedBandPass(above, edge * (1.0 + 1e-12), kRate, 1.0);
    EXPECT_NEAR(below.b0 / above.b0, 1.0, 1e-7);
}

TEST(FilterDesign, Shelves)
{
    Biquad low;
    matchedShelf(low, false, 1000, kRate, std::pow(10.0, 6.0 / 20.0), 0.7071);
    EXPECT_NEAR(db(biquadMagnitude(low, 0.0)), 6.0, 1e-3);
    EXPECT_NEAR(db(biquadMagnitude(low, kPi)), 0.0, 1e-3);
    EXPECT_NEAR(sectionDb(low, 1000), 3.96, 0.1);

    Biquad fitted;
    fittedHighShelf(fitted, 1000, kRate, 2.0);
    // The fit meets the analogue shape at Nyquist, which is within a few millionths of G there.
    EXPECT_NEAR(biquadMagnitude(fitted, kPi), 2.0, 1e-5);
    // A shelf reaches half its decibel gain at the corner: a gain of 2 is 6.02 dB, so 3.01 dB
    // here.
    EXPECT_NEAR(sectionDb(fitted, 1000), db(2.0) / 2.0, 0.05);
    fittedLowShelf(fitted, 1000, kRate, 2.0);
    EXPECT_NEAR(biquadMagnitude(fitted, 0.0), 2.0, 1e-5);

    Biquad flat;
    fittedHighShelf(flat, 1000, kRate, 1.0);
    // A gain of 1 still leaves a tiny residue from the fit, and the test pins that value instead
    // of zero.
    EXPECT_NEAR(db(biquadMagnitude(flat, kPi)), 0.000087, 0.00001);

    Biquad first;
    firstOrderLowShelf(first, 1000, kRate, 6.0);
    EXPECT_NEAR(db(biquadMagnitude(first, 0.0)), 6.0, 1e-9);
    EXPECT_NEAR(sectionDb(first, 1000), 3.0, 0.05);
    firstOrderHighShelf(first, 1000, kRate, 6.0);
    EXPECT_NEAR(db(biquadMagnitude(first, kPi)), 6.0, 0.02);
}

TEST(FilterDesign, RatioRangeFindsStationaryPoints)
{
    // (x^2 + 1) / 1 over [-1, 1]: 1 at 0, 2 at the ends.
    const auto [lo, hi] = ratioRange(1, 0, 1, 0, 0, 1, -1, 1);
    EXPECT_DOUBLE_EQ(lo, 1.0);
    EXPECT_DOUBLE_EQ(hi, 2.0);
}

TEST(BandCascades, BandPassOrdersAndEdges)
{
    Cascade c;
    c.count = bandPassCascade(2, c, 1000, kRate, 1.0);
    EXPECT_EQ(c.count, 2);
    EXPECT_NEAR(cascadeDb(c, 1000), 0.0, 1e-6);
    // With Q 1 the edges lie 1000 Hz apart and their product is 1000 squared, which gives 618.034
    // and 1618.034.
    EXPECT_NEAR(cascadeDb(c, 618.034), -3.01, 0.02);
    EXPECT_NEAR(cascadeDb(c, 1618.034), -3.01, 0.02);
    // The detuning at 500 Hz is 1.5, so order 2 gives 10 * log10(1 + 1.5^4), about 7.8 dB down;
    // order 8 below uses 1.5^16, about 28 dB.
    EXPECT_NEAR(cascadeDb(c, 500), -7.8, 0.2);

    Cascade eight;
    eight.count = bandPassCascade(8, eight, 1000, kRate, 1.0);
    EXPECT_EQ(eight.count, 8);
    EXPECT_NEAR(cascadeDb(eight, 500), -28.0, 1.0);

    Cascade three;
    three.count = bandPassCascade(3, three, 1000, kRate, 1.0);
    EXPECT_EQ(three.count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(three.sections[static_cast<std::size_t>(i)].b1, 0.0);

    Cascade high;
    // Q 0.5 puts the upper analogue edge near 48 kHz, far above Nyquist, yet the centre must keep
    // unity gain.
    high.count = bandPassCascade(4, high, 20000, kRate, 0.5);
    EXPECT_NEAR(cascadeDb(high, 20000), 0.0, 1e-6);
}

TEST(BandCascades, NotchKeepsItsZeroAndUnityOutside)
{
    for (int order : {2, 4})
    {
        Cascade c;
        c.count = notchCascade(order, c, 1000, kRate, 1.0);
        EXPECT_EQ(c.count, order);
        EXPECT_NEAR(cascadeDb(c, 0.0001), 0.0, 1e-6);
        EXPECT_NEAR(cascadeDb(c, 24000), 0.0, 0.05);
        double m = 1.0;
        for (int i = 0; i < c.count; ++i)
            m *= biquadMagnitude(c.sections[static_cast<std::size_t>(i)], omegaOf(1000));
        EXPECT_LT(m, 1e-9);
    }
}

TEST(BandCascades, NotchNearNyquistIsRefittedWithoutOvershoot)
{
    Cascade c;
    c.count = notchCascade(3, c, 15000, kRate, 1.0);
    // The analogue notch is itself about 3.35 dB down at 24 kHz, so unity is not expected here.
    EXPECT_NEAR(cascadeDb(c, 24000), -3.4, 0.3);
    EXPECT_FALSE(cascadeOvershoots(c.sections.data(), c.count));

    Cascade top;
    top.count = notchCascade(4, top, 23000, kRate, 0.7);
    EXPECT_EQ(top.count, 4);
    EXPECT_FALSE(cascadeOvershoots(top.sections.data(), top.count));
    for (int i = 0; i < top.count; ++i)
    {
        const Biquad& s = top.sections[static_cast<std::size_t>(i)];
        // Poles inside the unit circle imply both bounds, so a section that breaks either one is
        // unstable.
        EXPECT_LT(std::fabs(s.a1), 2.0);
        EXPECT_LT(s.a2, 1.0);
    }
}

TEST(SvfDesign, SweptShelvesIgnoreQAndTiltPasses)
{
    SvfCoefficients svf;
    svf.sampleRate = kRate;
    designSvf(svf, 8, 1000, 3.0, 6.0);
    EXPECT_EQ(svf.m0, 1.0);
    EXPECT_EQ(svf.m1, 0.0);
    EXPECT_EQ(svf.m2, 0.0);
    SvfCoefficients a = svf, b = svf;
    // The two designs differ only in Q, and exact equality shows that Q does not enter the result.
    designSvf(a, 1, 1000, 0.5, 6.0);
    designSvf(b, 1, 1000, 5.0, 6.0);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.m1, b.m1);
}

} // namespace
