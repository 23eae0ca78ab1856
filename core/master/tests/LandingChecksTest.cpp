/*
 * Checks which landing settings are accepted before a landing runs. Every case starts from the
 * settings planned() returns, which fit, and changes as little as possible, so a refusal can be
 * traced to that change. The cases sit on and just beyond the limits, and NaN is tried where a
 * plain comparison could let it through.
 */
#include "core/mastering/landing/LandingChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane::session::detail {
namespace {

/** Settings as a plan leaves them for a manual master at -14 LUFS / -1 dBTP. */
LandingSettings planned()
{
    LandingSettings s;
    s.targetLufs = -14;
    s.ceilingDbTp = -1;
    s.ceilingMarginDb = 0.15;
    // Together with a chain gain of 64 dB this offset gives exactly 60, the edge tested at the
    // end.
    s.referenceGainDb = -4;
    s.passes = 12;
    s.deliveryBits = 24;
    s.limiterBudgetDb = 7;
    return s;
}

TEST(LandingChecks, PassLimitAndWordLength)
{
    LandingSettings s = planned();
    // 12 passes are the most a normal landing may have; the walk limit also takes 13 but not 33,
    // and 0 passes fit neither.
    EXPECT_TRUE(landingSettingsFit(s, 0, kLandingPassLimit));
    s.passes = 13;
    EXPECT_FALSE(landingSettingsFit(s, 0, kLandingPassLimit));
    EXPECT_TRUE(landingSettingsFit(s, 0, kWalkPassLimit));
    s.passes = 33;
    EXPECT_FALSE(landingSettingsFit(s, 0, kWalkPassLimit));
    s.passes = 0;
    EXPECT_FALSE(landingSettingsFit(s, 0, kWalkPassLimit));

    for (std::uint32_t bits : {0u, 16u, 20u, 24u, 32u}) {
        LandingSettings b = planned();
        b.deliveryBits = bits;
        EXPECT_TRUE(landingSettingsFit(b, 0, kLandingPassLimit)) << bits;
    }
    // 25 lies between two accepted lengths, so the check has to be a list of word lengths and not
    // a range.
    for (std::uint32_t bits : {8u, 12u, 25u, 64u}) {
        LandingSettings b = planned();
        b.deliveryBits = bits;
        EXPECT_FALSE(landingSettingsFit(b, 0, kLandingPassLimit)) << bits;
    }
}

TEST(LandingChecks, RangesOfTheValues)
{
    // Being constexpr, these two can be read in the lambdas below without a capture, and only
    // lambdas without captures convert to the plain function pointer Change.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    using Change = void (*)(LandingSettings&);
    struct Case {
        const char* what;
        Change change;
        bool fits;
    };
    // An infinite budget has to fit because curve landings use it to mean no limit, while NaN is
    // refused. A source gate that is switched on without its values is refused too.
    const Case cases[] = {
        {"budget +inf", [](LandingSettings& s) { s.limiterBudgetDb = inf; }, true},
        {"budget 0", [](LandingSettings& s) { s.limiterBudgetDb = 0; }, true},
        {"budget -0.1", [](LandingSettings& s) { s.limiterBudgetDb = -0.1; }, false},
        {"budget NaN", [](LandingSettings& s) { s.limiterBudgetDb = nan; }, false},
        {"resolution 0.05", [](LandingSettings& s) { s.budgetResolutionDb = 0.05; }, true},
        {"resolution 1", [](LandingSettings& s) { s.budgetResolutionDb = 1; }, true},
        {"resolution 0.0499", [](LandingSettings& s) { s.budgetResolutionDb = 0.0499; }, false},
        {"margin 60", [](LandingSettings& s) { s.ceilingMarginDb = 60; }, true},
        {"margin 60.01", [](LandingSettings& s) { s.ceilingMarginDb = 60.01; }, false},
        {"margin NaN", [](LandingSettings& s) { s.ceilingMarginDb = nan; }, false},
        {"target NaN", [](LandingSettings& s) { s.targetLufs = nan; }, false},
        {"tolerance -1", [](LandingSettings& s) { s.toleranceLu = -1; }, false},
        {"spacing 0", [](LandingSettings& s) { s.limiterSlopeSpacingDb = 0; }, false},
        {"quantile 1", [](LandingSettings& s) { s.firstQuantile = 1; }, true},
        {"quantile 0", [](LandingSettings& s) { s.secondQuantile = 0; }, false},
        {"buckets 65537", [](LandingSettings& s) { s.traceBuckets = 65537; }, false},
        {"gate without values", [](LandingSettings& s) { s.sourceGate = true; }, false},
        {"offset 61", [](LandingSettings& s) { s.referenceGainDb = 61; }, false},
    };
    for (const Case& c : cases) {
        // Each case gets fresh settings, so one change cannot leak into the next.
        LandingSettings s = planned();
        c.change(s);
        EXPECT_EQ(landingSettingsFit(s, 0, kLandingPassLimit), c.fits) << c.what;
    }
    // The offset and the chain's input gain together stay within 60 dB.
    EXPECT_TRUE(landingSettingsFit(planned(), 64, kLandingPassLimit));
    // -4 + 64.5 = 60.5 dB is over the limit, though each case before it with 64 dB still fits at
    // 60.
    EXPECT_FALSE(landingSettingsFit(planned(), 64.5, kLandingPassLimit));
    EXPECT_FALSE(landingSettingsFit(planned(), nan, kLandingPassLimit));
}

} // namespace
} // namespace korvane::session::detail
