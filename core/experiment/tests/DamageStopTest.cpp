/*
 * Checks the search for the loudest master whose damage stays within a limit. Each test opens a
 * DamageStop with a first master, feeds it made-up loudness and damage readings through take, and
 * compares the next target, the outcome and the index of the kept master. No audio is involved, so
 * the expected numbers can be worked out by hand from the bracket.
 */
#include "core/experiment/DamageStop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using korvane::session::MasterDamage;
using korvane::session::experiment::DamageStop;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

DamageStop opened(double limit, double startLufs, double lufs, double damage)
{
    DamageStop s;
    // The third argument stays -9.0 in all tests, so a start of -14 gives a first target of -11.5,
    // the middle of the two.
    s.open(limit, startLufs, -9.0, lufs, damage);
    return s;
}

TEST(DamageStop, BisectsTheBracketTowardsTheLoudestMasterWithinTheLimit)
{
    DamageStop over = opened(1.0, -14.0, -9.0, 2.0);
    EXPECT_EQ(over.next(), -11.5);
    EXPECT_EQ(over.outcome(), DamageStop::noneWithin);
    over.take(-11.6, 1.2); // over the limit, and well over a fifth of the excess removed
    // The bracket moves to the target asked for, not to the loudness measured: the middle of -14
    // and -11.5 is -12.75, while -11.6 would have given -12.8.
    EXPECT_EQ(over.next(), -12.75);

    DamageStop within = opened(1.0, -14.0, -9.0, 2.0);
    within.take(-11.4, 0.8);
    // A master within the limit raises the lower end instead: the middle of -11.5 and -9 is
    // -10.25.
    EXPECT_EQ(within.next(), -10.25);
    within.take(-10.3, 1.1);
    EXPECT_EQ(within.next(), -10.875);
    within.take(-10.9, 0.95);
    EXPECT_EQ(within.next(), -10.5625);
    within.take(-10.6, 1.02);
    // Five masters made: the search ends and keeps the loudest within the limit.
    EXPECT_TRUE(std::isnan(within.next()));
    EXPECT_EQ(within.tries(), 5);
    EXPECT_EQ(within.rounds(), 4);
    // Index 0 is the opening master. Entries 1 and 3 are within the limit, and 3, with target
    // -10.875, is the louder.
    EXPECT_EQ(within.kept(), 3);
    EXPECT_EQ(within.at(3).target, -10.875);
    EXPECT_EQ(within.at(3).within, 1);
    EXPECT_EQ(within.outcome(), DamageStop::laterWithin);
    within.take(-10.0, 0.1); // past the last target: nothing recorded
    EXPECT_EQ(within.tries(), 5);
    // An index past the end gives the last entry.
    EXPECT_EQ(within.at(99).target, -10.5625);
}

TEST(DamageStop, ANarrowBracketOffersNoFurtherTarget)
{
    DamageStop s = opened(1.0, -9.25, -9.0, 2.0);
    EXPECT_EQ(s.next(), -9.125);
    // Damage equal to the limit counts as within.
    s.take(-9.1, 1.0);
    EXPECT_TRUE(std::isnan(s.next())); // 0.125 LU left
    EXPECT_EQ(s.outcome(), DamageStop::laterWithin);
    EXPECT_EQ(s.kept(), 1);
}

TEST(DamageStop, StopsEarlyWhenTheFirstGentlerMasterBarelyLowersTheDamage)
{
    struct Case { double opening, second; bool stopped; };
    // Margins: max((2 - 1) x 0.2, 0.05) = 0.2 and max((1.2 - 1) x 0.2, 0.05) = 0.05.
    for (const Case c : {Case{2.0, 1.85, true}, Case{2.0, 1.75, false}, Case{1.2, 1.16, true}, Case{1.2, 1.14, false}}) {
        DamageStop s = opened(1.0, -14.0, -9.0, c.opening);
        s.take(-11.5, c.second);
        EXPECT_EQ(s.outcome(), c.stopped ? DamageStop::damageFloor : DamageStop::noneWithin) << c.opening << " " << c.second;
        EXPECT_EQ(std::isnan(s.next()), c.stopped) << c.opening << " " << c.second;
        if (c.stopped) {
            // On an early stop the opening master is kept, although it is over the limit.
            EXPECT_EQ(s.kept(), 0);
        }
    }
}

TEST(DamageStop, AnUngradedMasterNarrowsFromAboveAndNeverStopsEarly)
{
    DamageStop s = opened(1.0, -14.0, -9.0, 2.0);
    s.take(-11.5, kNaN);
    EXPECT_EQ(s.at(1).within, 0);
    // A NaN damage is handled like one over the limit: the upper end drops to -11.5.
    EXPECT_EQ(s.next(), -12.75);
    EXPECT_EQ(s.outcome(), DamageStop::noneWithin);
}

TEST(DamageStop, WithNoMasterWithinKeepsTheLoudestNearTheLeastDamage)
{
    DamageStop s = opened(1.0, -14.0, -9.0, 2.0);
    s.take(-11.5, 1.5);  // least damage but for the next
    s.take(-12.8, 1.31); // least
    s.take(-13.4, 1.33); // within 0.02 of the least, but quieter
    // Entry 3 is close enough in damage to compete but quieter than entry 2, so the least damaged
    // one stays.
    EXPECT_EQ(s.kept(), 2);
    EXPECT_EQ(s.outcome(), DamageStop::noneWithin);

    DamageStop t = opened(1.0, -14.0, -9.0, 2.0);
    t.take(-11.5, 1.5);
    t.take(-12.0, 1.32); // within 0.02 of the least and louder
    t.take(-13.4, 1.31);
    EXPECT_EQ(t.kept(), 2);
}

TEST(DamageStop, OpeningMasterDecidesAlone)
{
    // An opening master already within the limit needs no search, so no target is offered.
    EXPECT_EQ(opened(1.0, -14.0, -9.0, 0.8).outcome(), DamageStop::openingWithin);
    EXPECT_TRUE(std::isnan(opened(1.0, -14.0, -9.0, 0.8).next()));
    EXPECT_EQ(opened(1.0, -14.0, -9.0, kNaN).outcome(), DamageStop::openingNotGraded);
    EXPECT_TRUE(std::isnan(opened(1.0, -14.0, -9.0, kNaN).next()));
    EXPECT_EQ(opened(kNaN, -14.0, -9.0, 2.0).outcome(), DamageStop::notOpened);
    EXPECT_TRUE(std::isnan(opened(kNaN, -14.0, -9.0, 2.0).next()));
    EXPECT_TRUE(std::isnan(opened(1.0, kNaN, -9.0, 2.0).next()));
    DamageStop never;
    EXPECT_EQ(never.outcome(), DamageStop::notOpened);
    EXPECT_EQ(never.tries(), 0);
    EXPECT_EQ(never.rounds(), 0);
    EXPECT_TRUE(std::isnan(never.next()));
    EXPECT_EQ(opened(1.0, -14.0, -9.0, 2.0).rounds(), 0);
}

TEST(DamageStop, DamageOfAGradeIsMinusItsDifferenceGradeClamped)
{
    const auto of = [](std::uint8_t state, std::optional<double> odg) {
        MasterDamage d;
        d.state = state;
        d.odg = odg;
        return DamageStop::damageOf(d);
    };
    // Grades above 0 give no damage and those below -4 give 4; a state other than 1, or a missing
    // or NaN grade, gives NaN.
    EXPECT_EQ(of(1, 0.3), 0.0);
    EXPECT_EQ(of(1, -5.0), 4.0);
    EXPECT_EQ(of(1, -1.25), 1.25);
    EXPECT_TRUE(std::isnan(of(0, -1.0)));
    EXPECT_TRUE(std::isnan(of(2, -1.0)));
    EXPECT_TRUE(std::isnan(of(1, std::nullopt)));
    EXPECT_TRUE(std::isnan(of(1, kNaN)));
}

} // namespace
