#include "core/master/Rule4Walks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using korvane::session::config::Rule4BarWeights;
using korvane::experiment::Rule4;
using korvane::experiment::Rule4Approach;
using korvane::session::detail::Rule4LimiterWalk;
using korvane::session::detail::Rule4Rules;
using korvane::session::detail::rule4CheapPassesExpected;
using korvane::session::detail::rule4LimiterNext;
using korvane::session::detail::rule4Probes;
using korvane::session::detail::rule4RulesFor;
using korvane::session::detail::rule4SaturationNext;
using korvane::session::detail::Rule4SatWalk;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** The dense character's rules as the engine document gives them, for a source needing no gain. */
Rule4Rules dense(Rule4Approach approach = Rule4Approach::hybrid, int probes = 5)
{
    Rule4 r;
    r.lambda = 0.8;
    r.limiterPushDb = 0.4;
    r.ceilingLufs = -9.0;
    r.pumpCapDb = 0.25;
    r.driveBackoffDb = 0.0;
    r.ceilingApproach = approach;
    r.ceilingApproachProbes = probes;
    return rule4RulesFor(r, 0.0);
}

/** Runs the saturation walk over probes whose loudness `loudAt` gives for each drive asked
    (peaks at 0 dB, so a probe's level is its loudness); the drives asked, in order. */
template <typename F>
std::vector<double> walk(const Rule4Rules& r, Rule4SatWalk& w, F loudAt, int most = 64)
{
    std::vector<double> drives, louds, peaks;
    for (int k = 0; k < most; ++k) {
        const double d = rule4SaturationNext(r, drives.data(), louds.data(), peaks.data(),
                                             static_cast<std::int32_t>(drives.size()), w);
        if (!std::isfinite(d))
            break;
        drives.push_back(d);
        louds.push_back(loudAt(d));
        peaks.push_back(0.0);
    }
    return drives;
}

TEST(Rule4SaturationWalk, AFixedDriveIsCappedAtTheRoomTheStartGainLeaves)
{
    Rule4 rec;
    rec.lambda = 0.8;
    rec.driveDb = 70.0;
    const Rule4Rules r = rule4RulesFor(rec, 5.0);
    ASSERT_EQ(r.driveMaxDb, 55.0);
    Rule4SatWalk w;
    EXPECT_EQ(walk(r, w, [](double) { return -14.0; }), std::vector<double>({55.0}));
    EXPECT_TRUE(w.done);
    EXPECT_TRUE(w.capped);
    EXPECT_EQ(w.foundDb, 55.0);
    EXPECT_EQ(w.usedDb, 55.0);
}

TEST(Rule4SaturationWalk, SaturationOffEndsAtDriveZero)
{
    Rule4Rules r = dense();
    r.saturationOff = true;
    r.driveDb = 12.0;
    Rule4SatWalk w;
    EXPECT_EQ(walk(r, w, [](double) { return -14.0; }), std::vector<double>({0.0}));
    EXPECT_EQ(w.usedDb, 0.0);
    EXPECT_FALSE(w.capped);
}

TEST(Rule4SaturationWalk, AWeakStepTriesTheHalfStepAndKeepsItOnlyWhenItPays)
{
    // Drive 0 -> 1 dB buys 0.5 LU (< 0.8 per dB): the walk tries 0.5 dB, kept when that half
    // step bought at least 0.4 LU.
    struct Case {
        double halfGainLu;
        double found;
    };
    for (const Case c : {Case{0.4, 0.5}, Case{0.45, 0.5}, Case{0.39, 0.0}, Case{0.0, 0.0}}) {
        Rule4SatWalk w;
        const auto loud = [&](double d) { return d == 0.0 ? -14.0 : d == 1.0 ? -13.5 : -14.0 + c.halfGainLu; };
        EXPECT_EQ(walk(dense(), w, loud), std::vector<double>({0.0, 1.0, 0.5})) << c.halfGainLu;
        EXPECT_TRUE(w.done);
        EXPECT_EQ(w.foundDb, c.found) << c.halfGainLu;
        EXPECT_EQ(w.usedDb, c.found) << c.halfGainLu;
        EXPECT_FALSE(w.overSeen);
    }
}

TEST(Rule4SaturationWalk, ClimbsWhileEachStepPaysAndStopsAtTheDriveCap)
{
    Rule4 rec;
    rec.lambda = 0.8;
    rec.ceilingLufs = kNaN;
    rec.driveBackoffDb = 1.0;
    const Rule4Rules r = rule4RulesFor(rec, 57.0); // room for 3 dB of drive
    Rule4SatWalk w;
    EXPECT_EQ(walk(r, w, [](double d) { return -20.0 + d; }), std::vector<double>({0.0, 1.0, 2.0, 3.0}));
    EXPECT_TRUE(w.capped);
    EXPECT_EQ(w.foundDb, 3.0);
    EXPECT_EQ(w.usedDb, 3.0); // the cap is used as it is, without the back-off

    // A walk that stops on a weak step takes the back-off off the drive it found.
    Rule4SatWalk v;
    EXPECT_EQ(walk(r, v, [](double d) { return d <= 1.0 ? -20.0 + d : -18.9 + 0.1 * d; }),
              std::vector<double>({0.0, 1.0, 2.0, 1.5}));
    EXPECT_EQ(v.foundDb, 1.0);
    EXPECT_EQ(v.usedDb, 0.0);
}

TEST(Rule4SaturationWalk, WholeStepsEndBelowTheCeilingAtThePreviousDrive)
{
    for (const Rule4Approach a : {Rule4Approach::whole, Rule4Approach::fill}) {
        Rule4SatWalk w;
        // Each dB buys 1.5 LU from -14; drive 4 is 1 LU over the -9 ceiling.
        EXPECT_EQ(walk(dense(a, 0), w, [](double d) { return -14.0 + 1.5 * d; }),
                  std::vector<double>({0.0, 1.0, 2.0, 3.0, 4.0}));
        EXPECT_EQ(w.foundDb, 3.0);
        EXPECT_TRUE(w.overSeen);
        EXPECT_DOUBLE_EQ(w.overLu, 1.0);
        EXPECT_FALSE(w.bracketing);
    }
}

TEST(Rule4SaturationWalk, TheApproachesBracketTheCeiling)
{
    // Levels rise 1.5 LU per dB from -14: the -9 ceiling lies between the probes at 3 and 4 dB.
    const std::function<double(double)> line = [](double d) { return -14.0 + 1.5 * d; };
    // The same up to 3 dB, then bending upwards, so that a secant falls short of the ceiling.
    const std::function<double(double)> bend = [](double d) {
        return d <= 3.0 ? -14.0 + 1.5 * d : -9.5 + 1.5 * (d - 3.0) + 0.5 * (d - 3.0) * (d - 3.0);
    };
    const double secant1 = 3.0 + 0.5 / 2.0;
    const double secant2 = secant1 + (4.0 - secant1) * (-9.0 - bend(secant1)) / (-7.5 - bend(secant1));
    struct Case {
        Rule4Approach approach;
        int probes;
        std::function<double(double)> loud;
        std::vector<double> drives;
        double found;
    };
    const std::vector<Case> cases = {
        // Bisection of 3..4 up to five probes, the loudest under the ceiling kept.
        {Rule4Approach::bisect, 5, line, {0, 1, 2, 3, 4, 3.5, 3.25, 3.375, 3.3125, 3.34375}, 3.3125},
        {Rule4Approach::bisect, 2, line, {0, 1, 2, 3, 4, 3.5, 3.25}, 3.25},
        {Rule4Approach::secant, 2, bend, {0, 1, 2, 3, 4, secant1, secant2}, secant2},
        // Aimed below the ceiling by 0.8 of the push (0.32 LU), one probe.
        {Rule4Approach::aimed, 1, line, {0, 1, 2, 3, 4, 3.0 + 0.18 / 1.5}, 3.0 + 0.18 / 1.5},
    };
    for (const Case& c : cases) {
        Rule4SatWalk w;
        const std::vector<double> got = walk(dense(c.approach, c.probes), w, c.loud);
        ASSERT_EQ(got.size(), c.drives.size()) << static_cast<int>(c.approach);
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], c.drives[k], 1e-12) << static_cast<int>(c.approach) << " probe " << k;
        EXPECT_NEAR(w.foundDb, c.found, 1e-12) << static_cast<int>(c.approach);
        EXPECT_TRUE(w.overSeen);
        EXPECT_TRUE(w.done);
    }
}

TEST(Rule4SaturationWalk, HybridStopsOnceWithinItsMargin)
{
    Rule4SatWalk w;
    const std::vector<double> got = walk(dense(), w, [](double d) { return -14.0 + 1.5 * d; });
    ASSERT_EQ(got.size(), 6u);
    // The secant aims 0.025 LU under the ceiling and gets there: the walk ends at that probe.
    EXPECT_NEAR(got[5], 3.0 + 0.475 / 1.5, 1e-12);
    EXPECT_NEAR(w.foundDb, got[5], 1e-12);
    EXPECT_NEAR(w.bestLevel, -9.025, 1e-12);

    // A lower probe already within 0.05 LU of the ceiling ends the walk at once.
    Rule4SatWalk v;
    EXPECT_EQ(walk(dense(), v, [](double d) { return -14.0 + 1.66 * d; }), std::vector<double>({0, 1, 2, 3, 4}));
    EXPECT_TRUE(v.done);
    EXPECT_EQ(v.foundDb, 3.0);
    EXPECT_EQ(v.bracketProbes, 0);
}

TEST(Rule4SaturationWalk, AFirstProbeOverTheCeilingStepsTheDriveDown)
{
    // The clipped peak ends at -1 dBTP plus the 0.4 dB push: a probe's level is 0.6 dB under
    // its loudness.
    Rule4Rules r = dense();
    r.descentLevelDb = -0.6;
    struct Case {
        const char* what;
        double slope;
        double at0;
        std::vector<double> drives;
        double found;
    };
    const std::vector<Case> cases = {
        // Over by 5 LU at drive 0: down by 1, 2 and 4 dB until a probe is under, then the
        // hybrid bracket's secant between the last two lands within its margin.
        {"bracketed", 1.0, -3.4, {0, -1, -3, -7, -7.0 + 4.0 * 1.975 / 4.0}, -7.0 + 4.0 * 1.975 / 4.0},
        // Under the ceiling at drive 0: the walk climbs as before.
        {"under at 0", 1.5, -14.0, {0, 1, 2, 3, 4, 3.0 + 0.475 / 1.5}, 3.0 + 0.475 / 1.5},
        // Nothing brings it under: the walk ends at the floor.
        {"floor", 0.2, -3.0, {0, -1, -3, -7, -15, -24}, -24.0},
        // Less drive no longer lowers the level: the walk ends at that probe.
        {"flat", 0.0, -5.0, {0, -1}, -1.0},
    };
    for (const Case& c : cases) {
        Rule4SatWalk w;
        const std::vector<double> got = walk(r, w, [&](double d) { return c.at0 + c.slope * d; });
        ASSERT_GE(got.size(), c.drives.size()) << c.what;
        for (std::size_t k = 0; k < c.drives.size(); ++k)
            EXPECT_NEAR(got[k], c.drives[k], 1e-9) << c.what << " probe " << k;
        if (std::isfinite(c.found)) {
            EXPECT_EQ(got.size(), c.drives.size()) << c.what;
            EXPECT_TRUE(w.done) << c.what;
            EXPECT_NEAR(w.foundDb, c.found, 1e-9) << c.what;
        }
        EXPECT_EQ(w.descending, c.at0 - 0.6 > -9.0) << c.what;
    }

    // Without the peak's level the walk never descends.
    Rule4SatWalk w;
    EXPECT_EQ(walk(dense(), w, [](double d) { return -5.4 + d; }), std::vector<double>({0, 1}));
    EXPECT_EQ(w.foundDb, 0.0);
}

TEST(Rule4SaturationWalk, ProbesAreSpentOnlyByABracketingApproachWithACeiling)
{
    EXPECT_TRUE(rule4Probes(dense()));
    EXPECT_TRUE(rule4Probes(dense(Rule4Approach::aimed, 1)));
    EXPECT_FALSE(rule4Probes(dense(Rule4Approach::whole, 5)));
    EXPECT_FALSE(rule4Probes(dense(Rule4Approach::fill, 5)));
    EXPECT_FALSE(rule4Probes(dense(Rule4Approach::bisect, 0)));
    Rule4Rules r = dense();
    r.ceilingLufs = kNaN;
    EXPECT_FALSE(rule4Probes(r));
}

TEST(Rule4CheapPasses, CountTheProbesAWalkExpects)
{
    Rule4BarWeights w;
    w.saturationPasses = 3;
    w.approachProbes = 0.5;
    Rule4Rules fixed = dense();
    fixed.driveDb = 4.0;
    Rule4Rules tight = dense();
    tight.driveMaxDb = 0.5;
    Rule4Rules off = fixed;
    off.saturationOff = true;
    struct Case {
        Rule4Rules rules;
        double expected;
    };
    for (const Case& c : {Case{dense(), 3.5}, Case{dense(Rule4Approach::whole, 0), 3.0}, Case{fixed, 1.0},
                          Case{tight, 2.5}, Case{off, 3.5}})
        EXPECT_EQ(rule4CheapPassesExpected(w, c.rules), c.expected);
    w.saturationPasses = -2;
    w.approachProbes = -1;
    EXPECT_EQ(rule4CheapPassesExpected(w, dense()), 0.0);
}

TEST(Rule4LimiterWalk, TheFirstPassTakesThePlannedPushHeldByPumpingAndCeiling)
{
    struct Case {
        double pumpPushDb;
        double lufs;
        Rule4Approach approach;
        double next;
        double lost;
        double filled;
    };
    const std::vector<Case> cases = {
        {kNaN, -12.0, Rule4Approach::hybrid, 0.4, 0.0, 0.0},
        {0.2, -12.0, Rule4Approach::hybrid, 0.2, 0.0, 0.0},
        {kNaN, -9.1, Rule4Approach::hybrid, 0.1, 0.3, 0.0},
        {kNaN, -8.0, Rule4Approach::hybrid, kNaN, 0.4, 0.0},
        {kNaN, -12.0, Rule4Approach::fill, 1.5, 0.0, 1.1},
        {kNaN, -9.5, Rule4Approach::fill, 0.5, 0.0, 0.1},
    };
    for (const Case& c : cases) {
        Rule4LimiterWalk w;
        w.pumpPushDb = c.pumpPushDb;
        bool accept = false;
        const double next = rule4LimiterNext(dense(c.approach), w, 2.0, 1.0, 3.0, true, accept, c.lufs);
        EXPECT_TRUE(accept) << c.lufs;
        EXPECT_EQ(w.chosenPushDb, 2.0);
        EXPECT_EQ(w.chosenMarginLu, 1.0);
        if (std::isfinite(c.next))
            EXPECT_NEAR(next, 2.0 + c.next, 1e-12) << c.lufs;
        else
            EXPECT_TRUE(std::isnan(next)) << c.lufs;
        EXPECT_NEAR(w.lostToCeilingDb, c.lost, 1e-12) << c.lufs;
        EXPECT_NEAR(w.filledDb, c.filled, 1e-12) << c.lufs;
    }
}

TEST(Rule4LimiterWalk, AnOverLimiterReadingEndsTheWalkUnaccepted)
{
    Rule4LimiterWalk w;
    bool accept = true;
    EXPECT_TRUE(std::isnan(rule4LimiterNext(dense(), w, 2.0, 1.0, 15.1, true, accept, -12.0)));
    EXPECT_FALSE(accept);
    EXPECT_TRUE(w.over);
    EXPECT_TRUE(std::isnan(w.chosenPushDb));

    // At the limit itself the pass is good.
    Rule4LimiterWalk v;
    EXPECT_NEAR(rule4LimiterNext(dense(), v, 2.0, 1.0, 15.0, true, accept, -12.0), 2.4, 1e-12);
    EXPECT_TRUE(accept);
}

TEST(Rule4LimiterWalk, APassOverTheCeilingIsRenderedOnceMore)
{
    Rule4LimiterWalk w;
    bool accept = true;
    EXPECT_EQ(rule4LimiterNext(dense(), w, 2.0, 1.0, 3.0, false, accept, -12.0), 2.0);
    EXPECT_FALSE(accept);
    EXPECT_TRUE(w.retry);
    // Still over the ceiling after the retry: nothing accepted, the push still grows.
    EXPECT_NEAR(rule4LimiterNext(dense(), w, 2.0, 1.0, 3.0, false, accept, -12.0), 2.4, 1e-12);
    EXPECT_FALSE(accept);
    EXPECT_FALSE(w.retry);

    // With no push left (a pass at the loudness ceiling), up to two more renders, then the end.
    Rule4LimiterWalk v;
    EXPECT_EQ(rule4LimiterNext(dense(), v, 2.0, 1.0, 3.0, false, accept, -9.0), 2.0);
    EXPECT_EQ(rule4LimiterNext(dense(), v, 2.0, 1.0, 3.0, false, accept, -9.0), 2.0);
    EXPECT_EQ(rule4LimiterNext(dense(), v, 2.0, 1.0, 3.0, false, accept, -9.0), 2.0);
    EXPECT_EQ(v.retries, 2);
    EXPECT_TRUE(std::isnan(rule4LimiterNext(dense(), v, 2.0, 1.0, 3.0, false, accept, -9.0)));
}

TEST(Rule4LimiterWalk, ThePushedPassEndsAPlannedWalk)
{
    Rule4LimiterWalk w;
    bool accept = false;
    const double next = rule4LimiterNext(dense(), w, 2.0, 1.0, 3.0, true, accept, -12.0);
    EXPECT_TRUE(std::isnan(rule4LimiterNext(dense(), w, next, 1.3, 3.4, true, accept, -11.7)));
    EXPECT_TRUE(accept);
    EXPECT_EQ(w.chosenPushDb, next);
    EXPECT_EQ(w.chosenMarginLu, 1.3);
}

TEST(Rule4LimiterWalk, WithoutAPlannedPushItStepsWhileTheMarginPays)
{
    Rule4 rec;
    rec.lambda = 0.5;
    rec.ceilingLufs = kNaN;
    const Rule4Rules r = rule4RulesFor(rec, 0.0);
    Rule4LimiterWalk w;
    bool accept = false;
    EXPECT_EQ(rule4LimiterNext(r, w, 0.0, 1.0, 1.0, true, accept, -12.0), 1.0);
    EXPECT_TRUE(accept);
    EXPECT_EQ(rule4LimiterNext(r, w, 1.0, 1.6, 1.5, true, accept, -11.4), 2.0); // slope 0.6
    EXPECT_TRUE(accept);
    EXPECT_EQ(rule4LimiterNext(r, w, 2.0, 1.9, 2.5, true, accept, -11.1), 1.5); // slope 0.3: half step
    EXPECT_FALSE(accept);
    EXPECT_TRUE(w.halfStepped);
    EXPECT_TRUE(std::isnan(rule4LimiterNext(r, w, 1.5, 1.85, 2.0, true, accept, -11.15))); // slope 0.5
    EXPECT_TRUE(accept);
    EXPECT_EQ(w.chosenPushDb, 1.5);
}

} // namespace
