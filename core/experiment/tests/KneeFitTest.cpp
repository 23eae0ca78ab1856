/*
 * Checks the fit that lowers the drive from a first master and looks for the knee where damage
 * starts to climb steeply with loudness. Tests open a KneeFit, answer each drive from next with a
 * made-up loudness and damage through take, and read the points back by index. Points are indexed
 * by rising drive, whatever order they came in. The static threshold and judge functions are also
 * tested alone, without a fit.
 */
#include "core/experiment/KneeFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using korvane::session::experiment::KneeFit;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Thresholds divide by the distance above this loudness, so a point at -12 divides by 8.
constexpr double kReference = -20.0;

std::vector<double> drivesAsked(double start)
{
    KneeFit fit;
    fit.open(start, kReference, -9.0, 0.2);
    std::vector<double> asked;
    // A flat, gentle curve: only the planned drives are asked before the step down.
    for (int guard = 0; fit.outcome() == KneeFit::probing && guard < 3; ++guard) {
        asked.push_back(fit.next());
        // The count is read after push_back, so the answers are -9.5, -10 and -10.5. Damage stays
        // at 0.2, which makes the slope 0 and each point gentle.
        fit.take(-9.0 - 0.5 * static_cast<double>(asked.size()), 0.2);
    }
    return asked;
}

TEST(KneeFit, PlansUpToThreeDrivesBelowTheStartNeverBelowZero)
{
    struct Case { double start; std::vector<double> drives; };
    // From 1.2 the third drive (-0.3) is not planned: the gentle curve's step down gives 0.
    for (const Case& c : {Case{1.2, {0.7, 0.2, 0.0}}, Case{1.5, {1.0, 0.5, 0.0}}}) {
        const std::vector<double> asked = drivesAsked(c.start);
        ASSERT_EQ(asked.size(), c.drives.size()) << c.start;
        // A tolerance is needed because drives such as 0.7 and 0.2 come from repeated subtraction
        // and are not exact in binary.
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_NEAR(asked[i], c.drives[i], 1e-12) << c.start << " " << i;
    }

    KneeFit low;
    // Half a step down from 0.3 would be below zero, so nothing is planned and the opening master
    // stands alone, yet open still succeeds.
    EXPECT_TRUE(low.open(0.3, kReference, -9.0, 0.2));
    EXPECT_EQ(low.outcome(), KneeFit::kneeAtLast);
    EXPECT_TRUE(std::isnan(low.next()));
    EXPECT_EQ(low.count(), 1);
}

TEST(KneeFit, AGentleCurveIsExtendedDownOnceAndKeepsTheLastPoint)
{
    KneeFit fit;
    fit.open(1.2, kReference, -9.0, 0.2);
    fit.take(-9.5, 0.18);
    fit.take(-10.0, 0.16);
    // Knee at the last point: one step down, to drive 0.
    EXPECT_EQ(fit.outcome(), KneeFit::probing);
    EXPECT_EQ(fit.next(), 0.0);
    fit.take(-10.5, 0.15);
    EXPECT_EQ(fit.outcome(), KneeFit::kneeAtLast);
    EXPECT_TRUE(std::isnan(fit.next()));
    // count includes the opening master, masters does not.
    EXPECT_EQ(fit.count(), 4);
    EXPECT_EQ(fit.masters(), 3);
    EXPECT_EQ(fit.kept(), 3);
    EXPECT_EQ(fit.at(0).drive, 0.0);
    // order tells when a point came in: the drive 0 master was the last made but sorts first.
    EXPECT_EQ(fit.at(0).order, 3);
    EXPECT_EQ(fit.at(3).drive, 1.2);
    EXPECT_EQ(fit.at(3).order, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fit.at(i).gentle, 1) << i;
    // A slope belongs to the stretch up to the next point, so the highest drive has none.
    EXPECT_TRUE(std::isnan(fit.at(3).slope));
}

TEST(KneeFit, BisectsTheKneeGapThenStopsAtFivePoints)
{
    KneeFit fit;
    fit.open(1.5, kReference, -9.0, 2.3);
    fit.take(-10.0, 0.3);
    fit.take(-11.0, 0.2);
    fit.take(-12.0, 0.1);
    // Slope 0.1 per LU up to drive 1.0, then 2 per LU: the knee is drive 1.0.
    EXPECT_EQ(fit.kept(), 2);
    EXPECT_EQ(fit.at(2).gentle, 0);
    EXPECT_NEAR(fit.at(2).slope, 2.0, 1e-9);
    // Twice 0.3 over 10 LU is only 0.06, so the floor of 0.12 applies.
    EXPECT_NEAR(fit.at(2).threshold, 0.12, 1e-15);
    EXPECT_NEAR(fit.at(0).slope, 0.1, 1e-9);
    EXPECT_EQ(fit.outcome(), KneeFit::probing);
    // The middle of the knee's drive 1.0 and the steep 1.5.
    EXPECT_EQ(fit.next(), 1.25);
    fit.take(-9.5, 0.35);
    EXPECT_EQ(fit.count(), 5);
    // The new point adds 0.05 damage over 0.5 LU, still 0.1 per LU, so the knee moves up to drive
    // 1.25.
    EXPECT_EQ(fit.kept(), 3);
    EXPECT_EQ(fit.at(3).drive, 1.25);
    EXPECT_EQ(fit.at(3).order, 4);
    EXPECT_EQ(fit.outcome(), KneeFit::kneeBefore);
    EXPECT_TRUE(std::isnan(fit.next()));
    fit.take(-9.4, 0.4); // no master wanted: ignored
    EXPECT_EQ(fit.count(), 5);
}

TEST(KneeFit, AMasterWithoutAFiniteReadingEndsTheFitAtTheHighestDrive)
{
    for (const auto& [lufs, damage] : {std::pair{kNaN, 0.2}, std::pair{-9.5, kNaN}}) {
        KneeFit fit;
        fit.open(1.5, kReference, -9.0, 0.2);
        fit.take(-9.5, 0.2);
        fit.take(lufs, damage);
        EXPECT_EQ(fit.outcome(), KneeFit::keepHighest);
        // The unreadable master is not recorded; the two points are drive 1.0 and the opening 1.5,
        // which is kept.
        EXPECT_EQ(fit.count(), 2);
        EXPECT_EQ(fit.kept(), 1);
        EXPECT_EQ(fit.at(fit.kept()).drive, 1.5);
        EXPECT_TRUE(std::isnan(fit.next()));
    }
}

TEST(KneeFit, NonFiniteOpeningValuesLeaveItUnopened)
{
    for (const auto& [drive, lufs, damage] : {std::tuple{kNaN, -9.0, 0.2}, std::tuple{1.0, kNaN, 0.2},
                                              std::tuple{1.0, -9.0, kNaN}}) {
        KneeFit fit;
        EXPECT_FALSE(fit.open(drive, kReference, lufs, damage));
        EXPECT_EQ(fit.outcome(), KneeFit::notOpened);
        EXPECT_TRUE(std::isnan(fit.next()));
        // A reading given to a fit that did not open is ignored.
        fit.take(-9.0, 0.2);
        EXPECT_EQ(fit.count(), 0);
    }
}

TEST(KneeFit, ThresholdIsTwiceTheAverageDamagePerLuAtLeastATenthAndAFifth)
{
    // Twice 0.3 over the 3 LU above the reference is 0.2. The other calls fall back to 0.12: a
    // small average, a loudness below the reference, and NaN inputs.
    EXPECT_DOUBLE_EQ(KneeFit::threshold(-17.0, 0.3, kReference), 0.2);
    EXPECT_EQ(KneeFit::threshold(-17.0, 0.1, kReference), 0.12);
    EXPECT_EQ(KneeFit::threshold(-21.0, 3.0, kReference), 0.12);
    EXPECT_EQ(KneeFit::threshold(-17.0, kNaN, kReference), 0.12);
    EXPECT_EQ(KneeFit::threshold(-17.0, 0.3, kNaN), 0.12);
}

TEST(KneeFit, JudgesTwoPointsAndNonIncreasingLoudnessByTheirChord)
{
    struct Case { double x0, y0, x1, y1, slope; int knee; };
    // The first point's threshold: max(0.12, 2 y0 / (x0 + 20)) = 0.12 for these.
    for (const Case c : {Case{-12, 0.1, -11, 0.5, 0.4, 0}, Case{-12, 0.1, -11, 0.2, 0.1, 1},
                         Case{-11, 0.1, -11, 0.2, std::numeric_limits<double>::infinity(), 0},
                         Case{-11, 0.2, -12, 0.1, 0.0, 1}}) {
        const double x[2] = {c.x0, c.x1};
        const double y[2] = {c.y0, c.y1};
        double slope = 0;
        EXPECT_EQ(KneeFit::judge(x, y, 2, kReference, &slope), c.knee) << c.x0 << " " << c.x1;
        // Infinity needs an exact comparison, since the difference of two infinities is NaN and
        // would fail EXPECT_NEAR.
        if (std::isinf(c.slope)) {
            EXPECT_EQ(slope, c.slope) << c.x0 << " " << c.x1;
        } else {
            EXPECT_NEAR(slope, c.slope, 1e-12) << c.x0 << " " << c.x1;
        }
    }
    double none = 0;
    // With fewer than two points there is no slope to judge, so the answer is index 0 and null
    // arrays are accepted for a count of 0.
    EXPECT_EQ(KneeFit::judge(nullptr, nullptr, 0, kReference, &none), 0);
    const double one = -9.0;
    EXPECT_EQ(KneeFit::judge(&one, &one, 1, kReference, &none), 0);
}

TEST(KneeFit, PointsWithEqualLoudnessGetTheChordRuleInAHingeFit)
{
    const double x[3] = {-12.0, -11.0, -11.0};
    const double y[3] = {0.1, 0.2, 0.9};
    // Three points have two stretches between them, so judge needs room for two slopes.
    double slopes[2] = {};
    EXPECT_EQ(KneeFit::judge(x, y, 3, kReference, slopes), 1);
    EXPECT_EQ(slopes[1], std::numeric_limits<double>::infinity());
}

} // namespace
