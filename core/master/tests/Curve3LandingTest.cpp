#include "core/master/Curve3Landing.h"
#include "core/planner/Rules.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace korvane::session::detail {
namespace {

CurveRules curve3() { return curveRules(rules().engine, LoudnessMode::curve3Dense); }

/** Half-millisecond columns at 48 kHz. */
constexpr double kColumnSeconds = 24.0 / 48000.0;

Curve3NeedleReport needlesOf(const std::vector<float>& columns)
{
    Curve3NeedleWork work;
    EXPECT_TRUE(work.reserve(columns.size()));
    return curve3Needles(curve3(), columns.data(), columns.size(), kColumnSeconds, curve3().cutEventsPerSecond, work);
}

CurveTry curve3Try(double u, double saturationDb, double limiterAtTargetDb, double deviationDb)
{
    CurveTry t;
    t.u = u;
    t.glueMix = 0.4;
    t.cutDb = 0;
    t.cutPeakDb = 0;
    t.saturationDb = saturationDb;
    t.limiterAtTargetDb = limiterAtTargetDb;
    t.deviationDb = deviationDb;
    t.lufsMiss = 0;
    t.underCeiling = true;
    t.met = true;
    t.cutHeld = true;
    return t;
}

TEST(Curve3Landing, NeedFromThePeakToLoudnessRatio)
{
    const CurveRules r = curve3();
    // Target -9 LUFS under a -1 dBTP ceiling: 8 dB of room.
    EXPECT_NEAR(curve3NeedDb(r, 8.0 + 6.0, -1.0, -9.0), 3.78, 1e-12);
    EXPECT_EQ(curve3NeedDb(r, 8.0 + 0.82, -1.0, -9.0), 0.0);
    EXPECT_EQ(curve3NeedDb(r, 8.0, -1.0, -9.0), 0.0);
    EXPECT_GT(curve3NeedDb(r, 8.0 + 0.83, -1.0, -9.0), 0.0);
    EXPECT_EQ(curve3NeedDb(r, NAN, -1.0, -9.0), 0.0);
}

TEST(Curve3Landing, GlueGrowsWithThePeakToLoudnessRatio)
{
    const CurveRules r = curve3(); // share 0.1, from 6 over 6 dB, floor 0.25, at most 1 dB
    EXPECT_NEAR(curve3GlueWantDb(r, 4.0, 6.0), 4.0 * 0.1 * 0.25, 1e-12);
    EXPECT_NEAR(curve3GlueWantDb(r, 4.0, 2.0), 4.0 * 0.1 * 0.25, 1e-12);
    EXPECT_NEAR(curve3GlueWantDb(r, 4.0, 9.0), 4.0 * 0.1 * 0.5, 1e-12);
    EXPECT_NEAR(curve3GlueWantDb(r, 4.0, 12.0), 0.4, 1e-12);
    EXPECT_NEAR(curve3GlueWantDb(r, 4.0, 30.0), 0.4, 1e-12);
    for (double need : {5.0, 20.0, 100.0})
        EXPECT_LE(curve3GlueWantDb(r, need, 14.0), r.glueMaxDb) << need;
    EXPECT_EQ(curve3GlueWantDb(r, 20.0, 14.0), 1.0);
    EXPECT_EQ(curve3GlueWantDb(r, NAN, 14.0), 1.0);
    EXPECT_EQ(curve3GlueWantDb(r, -3.0, 14.0), 0.0);

    EXPECT_EQ(curve3GlueRangeDb(0.0, 0.4, 6.0), 0.0);
    EXPECT_EQ(curve3GlueRangeDb(-1.0, 0.4, 6.0), 0.0);
    EXPECT_EQ(curve3GlueRangeDb(1.0, 0.0, 6.0), 6.0);
    EXPECT_EQ(curve3GlueRangeDb(10.0, 0.3, 6.0), 6.0);
    EXPECT_NEAR(curveBlendDb(curve3GlueRangeDb(0.5, 0.4, NAN), 0.4), 0.5, 1e-9);
}

TEST(Curve3Landing, LimiterPlanFollowsTheSaturationThroughTheSoftBand)
{
    const CurveRules r = curve3(); // base 1, soft 2 at 4 dB +- 0.3, slope 2
    struct Case {
        double saturation;
        double current;
        double planned;
    };
    for (const Case& c : {Case{0.0, 1.7, 1.0}, Case{3.69, 1.7, 1.0}, Case{3.7, 1.7, 1.7}, Case{4.3, 1.7, 1.7},
                          Case{4.0, 0.2, 1.0}, Case{4.0, 3.0, 2.0}, Case{4.0, NAN, 1.0}, Case{5.0, 1.7, 2.5},
                          Case{NAN, 1.7, 1.0}})
        EXPECT_NEAR(curve3PlanDb(r, c.saturation, c.current), c.planned, 1e-12) << c.saturation << " " << c.current;
}

TEST(Curve3Landing, FineColumns)
{
    EXPECT_EQ(curve3FineWidth(48000, 0.5), 24);
    EXPECT_EQ(curve3FineWidth(44100, 0.5), 22);
    EXPECT_EQ(curve3FineWidth(1000, 0.5), 1);
    EXPECT_EQ(curve3FineWidth(NAN, 0.5), 1);
    EXPECT_EQ(curve3ColumnCount(48000, 480000, 24), 22000);
    EXPECT_EQ(curve3ColumnCount(0.5, 23, 24), 1);
    EXPECT_EQ(curve3ColumnCount(NAN, 25, 24), 2);
    EXPECT_EQ(curve3ColumnCount(0, 0, 24), 0);
    EXPECT_EQ(curve3ColumnCount(48000, 480000, 0), 0);
    EXPECT_EQ(curve3ColumnCount(10, std::numeric_limits<std::int64_t>::max() - 5, 24), 0);
    EXPECT_EQ(curve3NeedleBytes(0), 262144u);
    EXPECT_EQ(curve3NeedleBytes(65), 2 * 16 + 20 * 65 + 262144u);
}

TEST(Curve3Landing, NeedleCut)
{
    const double level = 0.1;
    const std::size_t n = 40000; // 20 s of half-millisecond columns
    struct Case {
        const char* name;
        std::vector<float> columns;
        double cutDb;
    };
    std::vector<float> steady(n, static_cast<float>(level));
    std::vector<float> needle = steady;
    needle[12345] = static_cast<float>(level * std::pow(10.0, 10.0 / 20));
    // A 15 ms burst at 0.5 stops the search at its level, under one needle at 1.
    std::vector<float> burst = steady;
    for (std::size_t i = 20000; i < 20030; ++i)
        burst[i] = 0.5f;
    burst[5000] = 1.0f;
    // Too many needles: 20 (and 70, counted over every window) at 0.5 within 10 s, apart
    // by more than the 50 ms merge, under one needle at 1.
    std::vector<float> many20 = steady;
    std::vector<float> many70 = steady;
    many20[100] = many70[100] = 1.0f;
    for (std::size_t k = 0; k < 70; ++k) {
        if (k < 20)
            many20[1000 + k * 200] = 0.5f;
        many70[1000 + k * 200] = 0.5f;
    }
    // Ten needles at 0.5 in 10 s are allowed, so the cut goes down to the steady level.
    std::vector<float> ten = steady;
    for (std::size_t k = 0; k < 10; ++k)
        ten[1000 + k * 200] = 0.5f;
    const std::vector<Case> cases{
        {"one needle", needle, 10.0},
        {"equal columns, one event too long", steady, 0.0},
        {"burst", burst, 20 * std::log10(1.0 / 0.5)},
        {"twenty needles", many20, 20 * std::log10(1.0 / 0.5)},
        {"seventy needles", many70, 20 * std::log10(1.0 / 0.5)},
        {"ten needles", ten, 20 * std::log10(0.5 / level)},
    };
    for (const Case& c : cases) {
        const Curve3NeedleReport rep = needlesOf(c.columns);
        EXPECT_NEAR(rep.cutDb, c.cutDb, 1e-5) << c.name;
        EXPECT_NEAR(rep.peakDb - rep.thresholdDb, c.cutDb, 1e-5) << c.name;
        EXPECT_EQ(rep.depths, 161u) << c.name;
    }

    // Fifteen equal columns make one short event; with room for it in the window nothing fails
    // and the threshold falls to the floor, 40 dB down. Without room the first level fails.
    {
        const std::vector<float> equal(15, 0.2f);
        Curve3NeedleWork work;
        ASSERT_TRUE(work.reserve(15));
        EXPECT_NEAR(curve3Needles(curve3(), equal.data(), 15, kColumnSeconds, 2000.0, work).cutDb, 40.0, 1e-9);
        EXPECT_EQ(curve3Needles(curve3(), equal.data(), 15, kColumnSeconds, 1.0, work).cutDb, 0.0);
    }

    // The readings at the chosen threshold and the depth table of the twenty needles.
    const Curve3NeedleReport rep = needlesOf(many20);
    EXPECT_NEAR(rep.eventsPerSecond, 0.1, 1e-12);
    EXPECT_NEAR(rep.runMs, 0.5, 1e-12);
    EXPECT_EQ(rep.eventsPerSecondAt[0], 0.0f);
    EXPECT_FLOAT_EQ(rep.eventsPerSecondAt[1], 0.1f);
    EXPECT_FLOAT_EQ(rep.eventsPerSecondAt[24], 0.1f); // 6.0 dB down lies just above 0.5
    EXPECT_FLOAT_EQ(rep.eventsPerSecondAt[25], 2.1f); // 6.25 dB down: all 21 needles cut
    EXPECT_FLOAT_EQ(rep.runMsAt[25], 0.5f);
    // From 20 dB down the steady level is cut too: one event over everything.
    EXPECT_FLOAT_EQ(rep.eventsPerSecondAt[160], 0.1f);
    EXPECT_FLOAT_EQ(rep.runMsAt[160], static_cast<float>(n * kColumnSeconds * 1000));
}

TEST(Curve3Landing, TheNeedleSearchCutsTheLargestColumnFirstWhereColumnsDifferInTheirLastBits)
{
    // A rise of 200 adjacent columns, each one step of the float's last bit above the one before
    // it, over a steady level: the cut takes them from the top down as one event, and the search
    // stops at the first level whose event is longer than the longest run allowed.
    const CurveRules rules = curve3();
    const double runMax = rules.cutRunMaxMs * 0.001 / kColumnSeconds + 1e-9;
    const auto allowed = static_cast<std::size_t>(std::floor(runMax));
    const std::size_t rise = 200;
    ASSERT_LT(allowed + 1, rise);
    std::vector<float> columns(40000, 0.1f);
    const std::size_t from = 9000;
    for (std::size_t i = 0; i < rise; ++i)
        columns[from + i] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(0.5f) + static_cast<std::uint32_t>(i));
    const double top = columns[from + rise - 1];
    const double stop = columns[from + rise - 1 - allowed];
    const Curve3NeedleReport rep = needlesOf(columns);
    // Two neighbouring levels lie 5e-7 dB apart.
    EXPECT_NEAR(rep.peakDb, 20.0 * std::log10(top), 1e-9);
    EXPECT_NEAR(rep.thresholdDb, 20.0 * std::log10(stop), 1e-9);
    // At the threshold the event holds the columns above it.
    EXPECT_NEAR(rep.runMs, static_cast<double>(allowed) * kColumnSeconds * 1000.0, 1e-9);
}

TEST(Curve3Landing, NeedlesOfNothing)
{
    Curve3NeedleWork work;
    ASSERT_TRUE(work.reserve(10));
    const std::vector<float> zeros(10, 0.0f);
    const std::vector<float> some(11, 0.5f);
    for (const Curve3NeedleReport& rep :
         {curve3Needles(curve3(), zeros.data(), 10, kColumnSeconds, 1.0, work),
          curve3Needles(curve3(), some.data(), 11, kColumnSeconds, 1.0, work),
          curve3Needles(curve3(), some.data(), 10, 0.0, 1.0, work),
          curve3Needles(curve3(), some.data(), 10, kColumnSeconds, 0.0, work),
          curve3Needles(curve3(), nullptr, 10, kColumnSeconds, 1.0, work)}) {
        EXPECT_TRUE(std::isnan(rep.peakDb));
        EXPECT_EQ(rep.cutDb, 0.0);
        EXPECT_EQ(rep.depths, 0u);
    }
}

TEST(Curve3Landing, LimiterAtTheTargetMovesAtMostOneDecibel)
{
    auto pass = [](double gain, double ceiling, double lufs, double limiter) {
        mastering::SolvePassRecord p;
        p.gainDb = gain;
        p.ceilingAimDb = ceiling;
        p.integratedLufs = lufs;
        p.limiterP95Db = limiter;
        return p;
    };
    // Limiter 1 dB more per LU louder.
    const std::vector<mastering::SolvePassRecord> passes{pass(2, -1, -10.0, 1.0), pass(3, -1, -9.0, 2.0),
                                                         pass(3, -2, -9.5, 9.0), pass(2.5, -1, -9.5, 1.5)};
    EXPECT_NEAR(curve3LimiterAtTarget(passes.data(), 4, 2.5, -1, 1.5, -9.2), 1.8, 1e-12);
    EXPECT_NEAR(curve3LimiterAtTarget(passes.data(), 4, 2.5, -1, 1.5, -6.0), 2.5, 1e-12);
    EXPECT_NEAR(curve3LimiterAtTarget(passes.data(), 4, 2.5, -1, 0.5, -14.0), 0.0, 1e-12);
    EXPECT_EQ(curve3LimiterAtTarget(passes.data(), 4, 7.0, -1, 1.5, -9.2), 1.5);    // no own pass
    EXPECT_EQ(curve3LimiterAtTarget(passes.data(), 0, 2.5, -1, 1.5, -9.2), 1.5);    // no passes
    EXPECT_TRUE(std::isnan(curve3LimiterAtTarget(passes.data(), 4, 2.5, -1, NAN, -9.2)));
    // A limiter that takes less when louder is no slope to follow.
    const std::vector<mastering::SolvePassRecord> falling{pass(2, -1, -10.0, 3.0), pass(3, -1, -9.0, 2.0)};
    EXPECT_EQ(curve3LimiterAtTarget(falling.data(), 2, 3, -1, 2.0, -8.0), 2.0);
    for (double target = -20; target <= 0; target += 0.37)
        for (double d : {0.0, 0.3, 2.0}) {
            const double at = curve3LimiterAtTarget(passes.data(), 4, 2.5, -1, d, target);
            EXPECT_GE(at, 0.0);
            EXPECT_LE(std::fabs(at - d), 1.0 + 1e-12);
        }
}

TEST(Curve3Landing, DecisionAimsAtTheSoftBand)
{
    const CurveRules r = curve3(); // lever -1
    const CurveTry tries[] = {curve3Try(0.5, 3.0, 2.3, 0.7)};
    const CurveDecision d = curve3Decide(r, tries, 1, 2.0);
    EXPECT_TRUE(d.goOn);
    EXPECT_EQ(d.stop, 0);
    EXPECT_EQ(d.best, 0);
    EXPECT_NEAR(d.nextSaturationDb, 4.0, 1e-12);
    EXPECT_TRUE(std::isnan(d.nextU));
}

TEST(Curve3Landing, DecisionStopsAndBrackets)
{
    const CurveRules r = curve3(); // renders 5, tolerance 0.2
    CurveTry over = curve3Try(0.5, 3.0, 2.3, 0.7);
    over.underCeiling = false;
    CurveTry unmet = curve3Try(0.5, 3.0, 2.3, 0.1);
    unmet.met = false;
    struct Case {
        const char* name;
        std::vector<CurveTry> tries;
        std::uint8_t stop;
        bool goOn;
    };
    const std::vector<Case> cases{
        {"no tries", {}, 1, false},
        {"over the ceiling", {over}, 1, false},
        {"unmet goes on", {unmet}, 0, true},
        {"landed", {curve3Try(0.5, 3.0, 1.1, 0.1)}, 0, false},
        {"limiter under plan at 0", {curve3Try(0.0, 0.0, 0.5, -0.5)}, 3, false},
        {"limiter over plan at the top", {curve3Try(2.0, 6.0, 4.0, 1.0)}, 2, false},
        {"renders ran out", std::vector<CurveTry>(5, curve3Try(0.5, 3.0, 2.3, 0.7)), 5, false},
        {"too weak", {curve3Try(0.5, 3.0, 2.3, 0.7), curve3Try(0.7, 3.5, 2.299, 0.7)}, 4, false},
    };
    for (const Case& c : cases) {
        const CurveDecision d = curve3Decide(r, c.tries.data(), static_cast<std::int32_t>(c.tries.size()), 2.0);
        EXPECT_EQ(d.stop, c.stop) << c.name;
        EXPECT_EQ(d.goOn, c.goOn) << c.name;
    }
    // Over plan at 2 dB and under at 4 dB: the next aim stays inside the bracket.
    const CurveTry bracket[] = {curve3Try(0.3, 2.0, 1.6, 0.6), curve3Try(0.6, 4.6, 0.4, -0.6)};
    const CurveDecision d = curve3Decide(r, bracket, 2, 2.0);
    ASSERT_TRUE(d.goOn);
    EXPECT_GE(d.nextSaturationDb, 2.0 + 0.1 * 2.6 - 1e-12);
    EXPECT_LE(d.nextSaturationDb, 4.6 - 0.1 * 2.6 + 1e-12);
    EXPECT_EQ(curve3Best(r, bracket, 2, 2.0), 1);
}

TEST(Curve3Landing, BestTry)
{
    const CurveRules r = curve3();
    CurveTry missedCut = curve3Try(0.5, 3, 1, 0.0);
    missedCut.cutHeld = false;
    CurveTry unmet = curve3Try(0.5, 3, 1, 0.0);
    unmet.met = false;
    unmet.lufsMiss = 0.3;
    CurveTry over = curve3Try(0.5, 3, 1, 0.0);
    over.underCeiling = false;
    struct Case {
        const char* name;
        std::vector<CurveTry> tries;
        std::int32_t best;
    };
    const std::vector<Case> cases{
        {"none under the ceiling", {over}, -1},
        {"an unmet try counts", {unmet}, 0},
        {"met and held beats unmet", {unmet, curve3Try(0.5, 3, 1, 2.0)}, 1},
        {"unmet skipped after a met and held", {curve3Try(0.5, 3, 1, 2.0), unmet}, 0},
        {"held cut wins", {missedCut, curve3Try(0.5, 3, 1, 1.0)}, 1},
        {"smaller deviation wins", {curve3Try(0.5, 3, 1, 1.0), curve3Try(0.5, 3, 1, -0.5)}, 1},
        {"a deviation that cannot be helped scores 0", {curve3Try(0.5, 3, 1, 0.3), curve3Try(2.0, 6, 3, 1.5)}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(curve3Best(r, c.tries.data(), static_cast<std::int32_t>(c.tries.size()), 2.0), c.best) << c.name;
}

} // namespace
} // namespace korvane::session::detail
