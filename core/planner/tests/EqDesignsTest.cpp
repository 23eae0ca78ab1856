/*
 * Checks the filter sections behind the drawn equaliser curve, first one design at a time and then
 * against the chain's own cascade. The small helpers turn decibels into amplitude, measure one
 * section at one frequency and compare two sections bit by bit. Designs are judged at 0 Hz, at
 * their own frequency and at half the sample rate, where their levels are known. The last test
 * runs a table of bands through both eqCurve and eq::designLane and compares them point by point.
 */
#include "core/eq/FilterDesign.h"
#include "core/math/math.h"
#include "core/planner/EqCurve.h"
#include "core/planner/EqDesigns.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace korvane::session::detail {
namespace {

double at(const BandSection& s, double hz, double rate)
{
    return levelDb(std::span<const BandSection>(&s, 1), hz, rate);
}

// Converts decibels to linear amplitude, the form the section designs take: 6 dB gives about
// 1.995.
double gain(double db)
{
    return math::exp10(db / 20.0);
}

// Compares bit patterns, so a difference in the last bit, or between 0.0 and -0.0, fails. Two
// designs pass only if they come to identical coefficients.
void expectSame(const BandSection& a, const BandSection& b)
{
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.b0), std::bit_cast<std::uint64_t>(b.b0));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.b1), std::bit_cast<std::uint64_t>(b.b1));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.b2), std::bit_cast<std::uint64_t>(b.b2));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.a1), std::bit_cast<std::uint64_t>(b.a1));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.a2), std::bit_cast<std::uint64_t>(b.a2));
}

TEST(EqDesigns, BellMeetsItsGainAndItsCutIsTheExactInverse)
{
    const BandSection up = bellSection(1000.0, 48000.0, 0.7, gain(6.0));
    EXPECT_NEAR(at(up, 1000.0, 48000.0), 6.0, 0.0005);
    EXPECT_NEAR(at(up, 0.0, 48000.0), 0.0, 1e-9);
    const BandSection down = bellSection(1000.0, 48000.0, 0.7, gain(-6.0));
    // Uses 1 / gain(-6) and not gain(6), since the two may differ in the last bit and the
    // comparison below is exact.
    const BandSection upAgain = bellSection(1000.0, 48000.0, 0.7, 1.0 / gain(-6.0));
    BandSection inverse;
    // Inverting a section swaps numerator and denominator. Dividing by b0 then brings the leading
    // denominator term back to 1, which the section leaves implicit.
    inverse.b0 = 1.0 / upAgain.b0;
    inverse.b1 = upAgain.a1 / upAgain.b0;
    inverse.b2 = upAgain.a2 / upAgain.b0;
    inverse.a1 = upAgain.b1 / upAgain.b0;
    inverse.a2 = upAgain.b2 / upAgain.b0;
    expectSame(down, inverse);
    EXPECT_NEAR(at(down, 1000.0, 48000.0), -6.0, 0.0005);
}

TEST(EqDesigns, LowShelfKeepsItsMatchedSection)
{
    const BandSection s = shelfSection(ShelfKind::low, 80.0, 48000.0, gain(3.0), 0.6);
    // A low shelf gives its full gain at 0 Hz and none at half the rate. At its own frequency this
    // design gives 1.684 dB, which is not half of 3.
    EXPECT_NEAR(at(s, 0.0, 48000.0), 3.0, 1e-6);
    EXPECT_NEAR(at(s, 24000.0, 48000.0), 0.0, 1e-6);
    EXPECT_NEAR(at(s, 80.0, 48000.0), 1.684, 0.0005);
    const BandSection cut = shelfSection(ShelfKind::low, 80.0, 48000.0, gain(-3.0), 0.6);
    EXPECT_NEAR(at(cut, 0.0, 48000.0), -3.0, 1e-6);
    // Cut and boost of equal size must cancel at the shelf frequency too, not just at the ends.
    EXPECT_NEAR(at(cut, 80.0, 48000.0) + at(s, 80.0, 48000.0), 0.0, 1e-6);
}

TEST(EqDesigns, HighShelfNearNyquistFallsBack)
{
    const BandSection s = shelfSection(ShelfKind::high, 20000.0, 48000.0, gain(6.0), 0.6);
    // At 20 kHz with a 48 kHz rate the shelf is the fallback design, bit for bit.
    expectSame(s, highShelfFallback(20000.0, 48000.0, gain(6.0)));
    EXPECT_NEAR(at(s, 0.0, 48000.0), 0.0, 1e-6);
    EXPECT_NEAR(at(s, 20000.0, 48000.0), 3.14, 0.01);
    // So close to half the rate the fallback reaches about 4 dB of the 6 asked; at 3000 Hz, below,
    // it comes to 5.998.
    EXPECT_NEAR(at(s, 24000.0, 48000.0), 4.01, 0.01);

    const BandSection f = highShelfFallback(3000.0, 48000.0, gain(6.0));
    EXPECT_NEAR(at(f, 24000.0, 48000.0), 5.998, 0.0005);
}

TEST(EqDesigns, FallbackShelfNearUnityGainIsDesignedSlightlyAbove)
{
    // A gain of exactly 1 is designed as 1.00001. That is about 0.00009 dB, far below the 0.001 dB
    // tolerance used for the low shelf.
    expectSame(highShelfFallback(1000.0, 48000.0, 1.0), highShelfFallback(1000.0, 48000.0, 1.00001));
    const BandSection low = lowShelfFallback(1000.0, 48000.0, 1.0 + 1e-7);
    EXPECT_TRUE(std::isfinite(low.b0));
    EXPECT_NEAR(at(low, 0.0, 48000.0), 0.0, 0.001);
}

TEST(EqDesigns, FirstOrderTiltPairMeetsAtItsFrequency)
{
    const BandSection low = lowShelfFirstOrder(1000.0, 48000.0, gain(-1.5));
    const BandSection high = highShelfFirstOrder(1000.0, 48000.0, gain(1.5));
    // Each shelf has half its decibels at the shared frequency, so the pair adds up to 0 there. At
    // 0 Hz the low shelf gives its whole -1.5 dB and the high shelf nothing.
    EXPECT_NEAR(at(low, 1000.0, 48000.0), -0.75, 0.0005);
    EXPECT_NEAR(at(high, 1000.0, 48000.0), 0.75, 0.0005);
    EXPECT_NEAR(at(low, 0.0, 48000.0) + at(high, 0.0, 48000.0), -1.5, 1e-6);
    // Zero second-order terms show that both are true first-order sections.
    EXPECT_EQ(low.b2, 0.0);
    EXPECT_EQ(high.a2, 0.0);
}

TEST(EqDesigns, HighPassSectionsAndTheirCutoffLoss)
{
    struct Case {
        int slope;
        std::size_t sections;
    };
    // Each 6 dB of slope is one order and a section holds up to two: 18 dB is order 3 and takes 2
    // sections, 96 dB is order 16 and takes 8.
    for (const Case c : {Case{6, 1}, Case{12, 1}, Case{18, 2}, Case{24, 2}, Case{48, 4}, Case{96, 8}}) {
        std::array<BandSection, 9> store{};
        std::size_t count = 0;
        highPassSections(c.slope, 80.0, 48000.0, store, count);
        EXPECT_EQ(count, c.sections) << c.slope;
        // Whatever the slope, the whole cascade must be 3.0103 dB down at the cutoff.
        EXPECT_NEAR(levelDb(std::span<const BandSection>(store.data(), count), 80.0, 48000.0), -3.0103, 0.0005)
            << c.slope;
    }
    std::array<BandSection, 2> small{};
    std::size_t count = 0;
    // A slope of 96 needs 8 sections, but the store holds 2. Writing must stop at the end of the
    // span, and count must report what was written.
    highPassSections(96, 80.0, 48000.0, small, count);
    EXPECT_EQ(count, 2u);
}

TEST(EqDesigns, RatioRangeTakesEndsAndStationaryPoints)
{
    // x^2 - 2x + 2 over 1: least 1 at x = 1, greatest at the ends.
    const ValueRange r = ratioRange(1, -2, 2, 0, 0, 1, 0, 3);
    // The ends give 2 and 5, so the least value comes from the stationary point inside the range.
    EXPECT_DOUBLE_EQ(r.least, 1.0);
    EXPECT_DOUBLE_EQ(r.greatest, 5.0);
    // The bounds are reversed, so no value is taken and the starting extremes come back with least
    // above greatest. Callers can recognise an empty range by that.
    const ValueRange empty = ratioRange(1, 0, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(empty.least, 1e300);
    EXPECT_EQ(empty.greatest, -1e300);
    // (2x^2 + 1) / (x^2 + 1) is 1 at 0 and tends to 2. At an infinite bound the limit must come
    // from the leading coefficients, as plain evaluation would give infinity over infinity.
    const ValueRange toInfinity = ratioRange(2, 0, 1, 1, 0, 1, 0, INFINITY);
    EXPECT_DOUBLE_EQ(toInfinity.least, 1.0);
    EXPECT_DOUBLE_EQ(toInfinity.greatest, 2.0);
}

// The chain's own equaliser designs each band the planner writes; the drawn curve must show
// what is rendered.
TEST(EqDesigns, CurveAgreesWithTheChainsSections)
{
    struct Band {
        std::int32_t type;
        double hz, q, db;
        std::int32_t slope;
    };
    // Boosts and cuts are both listed because they may be designed differently. The 20 kHz shelf
    // brings in the fallback design.
    std::vector<Band> bands = {
        {0, 160, 0.7, 4.5, 12}, {0, 300, 0.8, -5.0, 12},   {0, 3000, 0.7, 2.0, 12},   {2, 8000, 0.6, 3.5, 12},
        {2, 12000, 0.6, -4.0, 12}, {1, 80, 0.6, 3.0, 12},  {1, 80, 0.6, -2.0, 12},    {8, 1000, 1.0, 1.5, 6},
        {8, 1000, 1.0, -3.0, 6},   {2, 20000, 0.6, 6.0, 12},
    };
    // Adds all sixteen high-pass slopes from 6 to 96, with odd and even orders.
    for (int slope = 6; slope <= 96; slope += 6)
        bands.push_back({3, 35, 1.0, 0.0, slope});
    for (const double rate : {44100.0, 48000.0})
        for (const Band& b : bands) {
            eq::BandParams p;
            p.on = true;
            p.type = b.type;
            p.lanes[0].freq = b.hz;
            p.lanes[0].Q = b.q;
            p.lanes[0].gainDb = b.db;
            p.lanes[0].slope = b.slope;
            std::array<EqPoint, 128> curve{};
            eqCurve(std::span<const eq::BandParams>(&p, 1), rate, curve);
            eq::Cascade cascade;
            eq::designLane(cascade, p, rate);
            for (const EqPoint& point : curve) {
                // Angular frequency in radians per sample, as biquadMagnitude is given it.
                const double w = 2.0 * 3.141592653589793 * point.hz / rate;
                // Magnitudes of sections in series multiply, so their decibels add.
                double chain = 0.0;
                for (std::int32_t k = 0; k < cascade.count; ++k)
                    chain += 20.0 * std::log10(eq::biquadMagnitude(cascade.sections[static_cast<std::size_t>(k)], w));
                // ASSERT leaves the test at the first point that differs, so one wrong design does
                // not print hundreds of failures.
                ASSERT_NEAR(point.db, chain, 0.001)
                    << "type " << b.type << " hz " << b.hz << " slope " << b.slope << " rate " << rate << " at "
                    << point.hz;
            }
        }
}

} // namespace
} // namespace korvane::session::detail
