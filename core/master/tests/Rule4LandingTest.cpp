/*
 * Runs the rule-4 walk and its helpers on pass records made by hand, so no audio is rendered. The
 * first rule4Walk call gets no passes and sets the start push; each later one gets the whole list
 * so far and answers whether to keep the last pass, which push comes next and whether to go on. A
 * pass's push is its gain less the steering peak, so with a peak of -1 dB a gain of 2 dB means a
 * push of 3 dB. The other tests check the summary, the needle cut, the loudness ceiling and the
 * probe notes one call at a time.
 */
#include "core/master/CurveLanding.h"
#include "core/master/Rule4Landing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using korvane::experiment::Rule4;
using korvane::mastering::MasteringChainConfig;
using korvane::mastering::SolvePassRecord;
using korvane::session::detail::CostStatus;
using korvane::session::detail::CurveLanding;
using korvane::session::detail::CurveSaturation;
using korvane::session::detail::LandedCopy;
using korvane::session::detail::Rule4Record;
using korvane::session::detail::rule4CutDb;
using korvane::session::detail::rule4Note;
using korvane::session::detail::rule4Prepare;
using korvane::session::detail::rule4PullDb;
using korvane::session::detail::rule4PullDown;
using korvane::session::detail::rule4RulesFor;
using korvane::session::detail::rule4Summary;
using korvane::session::detail::rule4Walk;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** A rule-4 landing with the dense rules, its probe prepared, the steering's notes set (peak
    -1 dB before a 3 dB gain, cut 2 dB) and fine columns of bursts four times a second. */
std::unique_ptr<CurveLanding> landing(bool modelOff)
{
    auto l = std::make_unique<CurveLanding>();
    Rule4 r;
    r.lambda = 0.8;
    r.limiterPushDb = 0.4;
    r.ceilingLufs = -9.0;
    r.pumpCapDb = 0.25;
    l->rule4.on = true;
    l->rule4.rules = rule4RulesFor(r, 0.0);
    // The preparation has to come first, because the lines below write into the pump model it sets
    // up. EXPECT is used since the ASSERT macros need a function that returns void.
    EXPECT_TRUE(rule4Prepare(l->rule4.probe, 48000, 2, 256, MasteringChainConfig{}, 480000, CurveSaturation{}));
    auto& m = l->rule4.probe.pump->model;
    m.rate = 48000;
    m.factor = 4;
    m.lookahead = 48;
    m.releaseMs = 50;
    m.frames = 480000;
    m.tracePoints = 10000;
    m.off = modelOff;
    l->columnCapacity = 10000;
    l->columns.reset(new float[10000]);
    for (std::size_t j = 0; j < 10000; ++j)
        l->columns[j] = (j % 250) < 30 ? 1.4f : 0.3f; // 2 dB peaks over a 1 dB clip level
    // The probe only borrows the columns; the landing owns them, so both live and end together.
    l->probe.columnData = l->columns.get();
    l->probe.columnCount = 10000;
    // 192 is 48 frames times the factor of 4, so a column lasts 1 ms and 10000 of them cover the
    // 480000 frames. Bursts 250 columns apart thus come four times a second.
    l->probe.framesPerColumn = 192;
    // Marks all the columns as filled; the prediction depends on it.
    l->probe.currentColumn = 10000;
    l->steerPeakDb = -1.0;
    l->steerCutDb = 2.0;
    l->steerGainDb = 3.0;
    return l;
}

SolvePassRecord pass(double gainDb, double ceilingDb, double lufs, double limiterDb)
{
    SolvePassRecord p;
    p.gainDb = gainDb;
    p.ceilingAimDb = ceilingDb;
    p.integratedLufs = lufs;
    // The true peak equals the aimed ceiling, so a pass made here lands exactly on it.
    p.truePeakDb = ceilingDb;
    p.limiterMaxDb = limiterDb;
    return p;
}

TEST(Rule4Walk, StartsAtTheClippedPeakAndHoldsThePushToThePumpCap)
{
    auto l = landing(false);
    // Tighter than the 0.25 dB of landing(), so that the planned push of 0.4 dB pumps too much and
    // has to be lowered.
    l->rule4.rules.pumpCapDb = 0.05;
    // Starts as true to show that the first call clears it, as there is no pass to keep yet.
    bool accept = true;
    double push = kNaN;
    ASSERT_TRUE(rule4Walk(l.get(), nullptr, 0, false, accept, push, -1.0, kNaN));
    EXPECT_FALSE(accept);
    EXPECT_EQ(push, 3.0); // cut 2 less the peak -1
    const auto& w = l->rule4.limiter;
    const auto& rec = l->rule4.record;
    EXPECT_TRUE(w.pumpPredicted);
    EXPECT_EQ(l->rule4.probe.pump->status, CostStatus::graded);
    EXPECT_EQ(rec.startPushDb, 3.0);
    EXPECT_GT(rec.plannedPumpDb, 0.05);
    ASSERT_TRUE(std::isfinite(w.pumpPushDb));
    EXPECT_LT(w.pumpPushDb, 0.4);
    EXPECT_TRUE(rec.pumpCapped);
    EXPECT_EQ(rec.pushInEffectDb, w.pumpPushDb);

    // The first pass at the start push is kept, the next one pushes by the allowed push.
    const SolvePassRecord first[] = {pass(2.0, -1.0, -12.0, 3.0)};
    // The pass has a gain of 2 dB over a peak of -1 dB, which is the start push of 3 dB, so the
    // walk takes it as the one it asked for.
    ASSERT_TRUE(rule4Walk(l.get(), first, 1, true, accept, push, -1.0, -1.0));
    EXPECT_TRUE(accept);
    EXPECT_NEAR(push, 3.0 + w.pumpPushDb, 1e-12);
    ASSERT_EQ(rec.rowCount, 1);
    EXPECT_TRUE(rec.rows[0].chosen);
    EXPECT_EQ(rec.rows[0].pushDb, 3.0);
    EXPECT_EQ(rec.rows[0].loudnessLufs, -12.0);
    EXPECT_EQ(rec.chosenPumpDb, 0.0);

    // The pushed pass ends the walk, kept, with the pumping predicted at its push.
    const SolvePassRecord both[] = {first[0], pass(push - 1.0, -1.0, -11.8, 3.2)};
    EXPECT_FALSE(rule4Walk(l.get(), both, 2, true, accept, push, -1.0, -1.0));
    EXPECT_TRUE(accept);
    EXPECT_EQ(rec.rowCount, 2);
    // The predicted pumping is kept by tenths of a dB of push, so 0.2 dB reads entry 2. Rounding
    // matters: a product just below 3 would be cut to 2.
    EXPECT_NEAR(rec.chosenPumpDb, l->rule4.probe.pump->pumping[static_cast<std::size_t>(std::lround(w.pumpPushDb * 10))],
                1e-12);
    EXPECT_LE(rec.chosenPumpDb, 0.05);
}

TEST(Rule4Walk, AFailedPredictionStopsThePushAndAnOffModelLeavesItPlanned)
{
    // The model is on but the prediction fails (no columns filled): no push allowed.
    auto l = landing(false);
    // The model stays on, but with no column filled it has nothing to predict from.
    l->probe.currentColumn = 0;
    bool accept = false;
    double push = kNaN;
    ASSERT_TRUE(rule4Walk(l.get(), nullptr, 0, false, accept, push, -1.0, kNaN));
    EXPECT_EQ(l->rule4.limiter.pumpPushDb, 0.0);
    EXPECT_TRUE(std::isnan(l->rule4.record.plannedPumpDb));
    const SolvePassRecord first[] = {pass(2.0, -1.0, -12.0, 3.0)};
    // An allowed push of 0 adds nothing to the start push, so the walk ends after its first pass
    // and keeps it.
    EXPECT_FALSE(rule4Walk(l.get(), first, 1, true, accept, push, -1.0, -1.0));
    EXPECT_TRUE(accept);

    // The model is off: the prediction fails at once and the planned push stands.
    auto o = landing(true);
    ASSERT_TRUE(rule4Walk(o.get(), nullptr, 0, false, accept, push, -1.0, kNaN));
    // NaN here means that no limit was set, unlike the 0.0 above, which allows no push at all.
    EXPECT_TRUE(std::isnan(o->rule4.limiter.pumpPushDb));
    EXPECT_EQ(o->rule4.record.pushInEffectDb, 0.4);
    // The pass made for the other landing fits here too, since both start at a push of 3 dB.
    EXPECT_TRUE(rule4Walk(o.get(), first, 1, true, accept, push, -1.0, -1.0));
    EXPECT_NEAR(push, 3.4, 1e-12);
}

TEST(Rule4Walk, StopsWithoutItsWorkItsPeakOrOnAPassAtAnotherPush)
{
    bool accept = false;
    double push = kNaN;
    // Neither rule 4 switched on nor a probe prepared: the walk must refuse it just as it refuses
    // a null landing.
    CurveLanding bare;
    EXPECT_FALSE(rule4Walk(&bare, nullptr, 0, false, accept, push, -1.0, kNaN));
    EXPECT_FALSE(rule4Walk(nullptr, nullptr, 0, false, accept, push, -1.0, kNaN));

    auto l = landing(true);
    // The start push is the cut less this peak, so without the peak there is none.
    l->steerPeakDb = kNaN;
    EXPECT_FALSE(rule4Walk(l.get(), nullptr, 0, false, accept, push, -1.0, kNaN));

    // The push may differ from the requested one by about 1e-6 dB. 1.1e-6 to either side is
    // refused, and 0.9e-6 is accepted below.
    for (const double off : {1.1e-6, -1.1e-6, 0.1}) {
        auto m = landing(true);
        // The first call sets the push that the pass is then compared with, so it must come before
        // it.
        ASSERT_TRUE(rule4Walk(m.get(), nullptr, 0, false, accept, push, -1.0, kNaN));
        const SolvePassRecord p[] = {pass(2.0 + off, -1.0, -12.0, 3.0)};
        EXPECT_FALSE(rule4Walk(m.get(), p, 1, true, accept, push, -1.0, -1.0)) << off;
        // A refused pass leaves no row behind.
        EXPECT_EQ(m->rule4.record.rowCount, 0);
    }
    auto m = landing(true);
    ASSERT_TRUE(rule4Walk(m.get(), nullptr, 0, false, accept, push, -1.0, kNaN));
    const SolvePassRecord p[] = {pass(2.0 + 0.9e-6, -1.0, -12.0, 3.0)};
    EXPECT_TRUE(rule4Walk(m.get(), p, 1, true, accept, push, -1.0, -1.0));
}

TEST(Rule4Walk, TheRecordKeepsThirtyTwoRowsAndDropsTheRest)
{
    auto l = landing(true);
    Rule4 r;
    r.lambda = 0.8;
    // With no ceiling, loudness cannot end the walk either.
    r.ceilingLufs = kNaN;
    l->rule4.rules = rule4RulesFor(r, 0.0); // no planned push: the walk steps while it pays
    bool accept = false;
    double push = kNaN;
    ASSERT_TRUE(rule4Walk(l.get(), nullptr, 0, false, accept, push, -1.0, kNaN));
    std::vector<SolvePassRecord> passes;
    for (int k = 0; k < 40; ++k) {
        // Each pass uses the push asked for by the call before and gains 1 LU over the last one,
        // for a step of 1 dB, so each step pays and the walk goes on.
        passes.push_back(pass(push - 1.0, -1.0, -20.0 + k, 1.0));
        // The vector may move its storage as it grows, so the pointer is taken anew for each call.
        ASSERT_TRUE(rule4Walk(l.get(), passes.data(), static_cast<std::int32_t>(passes.size()), true, accept, push,
                              -1.0, -1.0))
            << k;
        EXPECT_TRUE(accept);
    }
    const Rule4Record& rec = l->rule4.record;
    EXPECT_EQ(rec.rowCount, 32);
    EXPECT_EQ(rec.rows[31].loudnessLufs, -20.0 + 31);
    // The walk itself goes on past the full record: the choice is pass 39, at 3 + 39 = 42 dB,
    // although the last row kept is pass 31.
    EXPECT_EQ(l->rule4.limiter.chosenPushDb, 3.0 + 39);
}

TEST(Rule4Walk, AnInterpolatedPushOnItsTenthIsNotLowered)
{
    // A target between two characters interpolates its push (cd: 0.2 + 0.5 x 0.2 is
    // 0.30000000000000004); its grid entry is the tenth 0.3, and a cap the whole grid meets
    // lowers nothing.
    for (const double planned : {0.2 + 0.5 * (0.4 - 0.2), 0.3, 0.4, 0.25}) {
        auto l = landing(false);
        l->rule4.rules.limiterPushDb = planned;
        l->rule4.rules.pumpCapDb = 100.0;
        bool accept = false;
        double push = kNaN;
        ASSERT_TRUE(rule4Walk(l.get(), nullptr, 0, false, accept, push, -1.0, kNaN)) << planned;
        // 0.25 lies between two tenths and must come back as it is, not as 0.2 or 0.3.
        EXPECT_NEAR(l->rule4.limiter.pumpPushDb, planned, 1e-9) << planned;
        EXPECT_FALSE(l->rule4.record.pumpCapped) << planned;
    }
}

TEST(Rule4Summary, TheDriveIsSpentOnlyWhenTheWalkStoppedOnItsSlope)
{
    struct Case {
        const char* what;
        bool capped, over, fixed, off;
        bool spent;
    };
    // Each case after the first sets a single flag, which shows that each one alone is enough to
    // clear `driveSpent`.
    const Case cases[] = {
        {"a step that bought too little", false, false, false, false, true},
        {"the drive cap", true, false, false, false, false},
        {"the loudness ceiling", false, true, false, false, false},
        {"a fixed drive", false, false, true, false, false},
        {"the saturation off", false, false, false, true, false},
    };
    for (const Case& c : cases) {
        auto l = landing(false);
        l->rule4.record.usedDb = 1.5;
        l->rule4.record.capped = c.capped;
        l->rule4.record.overSeen = c.over;
        // A number fixes the drive, while NaN leaves it to the walk.
        l->rule4.rules.driveDb = c.fixed ? 1.5 : kNaN;
        l->rule4.rules.saturationOff = c.off;
        const auto s = rule4Summary(l->rule4);
        // The drive is optional and read on the next line, so the test has to stop here if it is
        // empty.
        ASSERT_TRUE(s.driveDb) << c.what;
        EXPECT_EQ(*s.driveDb, 1.5) << c.what;
        EXPECT_EQ(s.driveSpent, c.spent) << c.what;
    }
    // A walk that never ran has no drive to speak of.
    auto l = landing(false);
    const auto s = rule4Summary(l->rule4);
    EXPECT_FALSE(s.driveDb);
    EXPECT_FALSE(s.driveSpent);
}

TEST(Rule4Ceiling, OnlyALandingAboveTheCeilingIsPulledDown)
{
    EXPECT_EQ(rule4PullDb(-9.0, -9.0), 0.0);
    EXPECT_EQ(rule4PullDb(-9.5, -9.0), 0.0);
    EXPECT_NEAR(rule4PullDb(-8.99, -9.0), 0.01, 1e-12);
    // An unknown loudness or an absent ceiling gives a pull of 0, not NaN, so the samples stay as
    // they are.
    EXPECT_EQ(rule4PullDb(kNaN, -9.0), 0.0);
    EXPECT_EQ(rule4PullDb(-8.0, kNaN), 0.0);
}

TEST(Rule4Cut, TheNeedleCutGoesNoDeeperThanTheLoudnessCeilingNeeds)
{
    Rule4 rec;
    rec.lambda = 0.8;
    rec.limiterPushDb = 0.4;
    rec.ceilingLufs = -9.0;
    const auto rules = rule4RulesFor(rec, 0.0);
    // A pass at -14 LUFS with its peak at -2 dB and the limiter at -1 dBTP: its clipped peak at
    // the limiter ceiling puts it at -13 LUFS plus the cut; with the push still to come the
    // ceiling asks for 3.6 dB.
    EXPECT_NEAR(rule4CutDb(rules, 6.0, -2.0, -14.0, -1.0), 3.6, 1e-12);
    // The ceiling would still ask for 3.6 dB, but the needle cut itself is only 2 dB, and the
    // smaller one wins.
    EXPECT_NEAR(rule4CutDb(rules, 2.0, -2.0, -14.0, -1.0), 2.0, 1e-12);
    // Already loud enough: no cut at all.
    EXPECT_EQ(rule4CutDb(rules, 2.0, -2.0, -8.0, -1.0), 0.0);
    // Nothing known of the pass: the needle cut stays.
    EXPECT_EQ(rule4CutDb(rules, 2.0, -2.0, kNaN, -1.0), 2.0);
    auto open = rules;
    open.ceilingLufs = kNaN;
    EXPECT_EQ(rule4CutDb(open, 2.0, -2.0, -14.0, -1.0), 2.0);
}

TEST(Rule4Ceiling, PulledSamplesLieOnTheWordGrid)
{
    const std::vector<float> source = {0.5f, -0.3f, 0.123456789f, -1.0f, 0.99999f, 1e-9f,
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity()};
    // The factor is rounded to float just as the products are; without a word grid the results are
    // compared for exact equality, so a factor kept in double could miss by a bit.
    const float o = static_cast<float>(std::pow(10.0, -0.01 / 20.0));
    // Only 16, 20 and 24 bits have a grid; 0 and 32 leave the float products unrounded.
    for (const int bits : {0, 16, 20, 24, 32}) {
        LandedCopy copy;
        copy.capacity = source.size();
        copy.audio.reset(new float[source.size()]);
        std::copy(source.begin(), source.end(), copy.audio.get());
        copy.solution.landedLufs = -8.99;
        // The copy lies 0.01 LU above its target, so a pull of 0.01 dB must bring the absolute
        // error to 0.
        copy.solution.errorLu = 0.01;
        copy.landedLufs = -8.99;
        copy.verifyLufs = -8.99;
        copy.verifyTruePeakDb = -1.0;
        rule4PullDown(copy, source.size(), 0.01, bits);
        for (std::size_t i = 0; i < source.size(); ++i) {
            const float product = source[i] * o;
            const float v = copy.audio[i];
            // A NaN is not equal to itself and needs its own check, while an infinity can be
            // compared directly.
            if (!std::isfinite(product)) {
                EXPECT_TRUE(std::isnan(product) ? std::isnan(v) : v == product) << bits << " " << i;
            } else if (bits == 16 || bits == 20 || bits == 24) {
                // At 16 bits a step is 1/32768, so a sample on the grid times 2^15 is a whole
                // number.
                const double steps = static_cast<double>(v) * std::ldexp(1.0, bits - 1);
                EXPECT_EQ(steps, std::floor(steps)) << bits << " " << i;
                // 2^-bits is half a step, which holds only if each sample went to the nearest one.
                EXPECT_NEAR(v, product, std::ldexp(1.0, -bits)) << bits << " " << i;
            } else {
                EXPECT_EQ(v, product) << bits << " " << i;
            }
        }
        EXPECT_NEAR(copy.solution.landedLufs, -9.0, 1e-12);
        EXPECT_NEAR(copy.solution.absErrorLu, 0.0, 1e-12);
        EXPECT_NEAR(copy.landedLufs, -9.0, 1e-12);
        EXPECT_NEAR(copy.verifyTruePeakDb, -1.01, 1e-12);
    }
}

TEST(Rule4Note, ProbesAreRecordedWithTheirPeakAfterTheCut)
{
    Rule4Record rec;
    Rule4 r;
    r.lambda = 0.8;
    auto rules = rule4RulesFor(r, 0.0);
    // The peak known in dB is used, less the cut: -2 - 1.5 = -3.5.
    ASSERT_TRUE(rule4Note(rec, rules, 1.0, -12.0, 0.5, -2.0, 1.5));
    // With no peak in dB, the linear 0.5 is converted to about -6.02 dB, and the cut is not taken
    // off.
    ASSERT_TRUE(rule4Note(rec, rules, 2.0, -11.0, 0.5, kNaN, 1.5));
    // A linear peak of 0 has no logarithm, so -200 dB is recorded instead of minus infinity.
    ASSERT_TRUE(rule4Note(rec, rules, 3.0, -200.0, 0.0, kNaN, kNaN));
    // With the needle cut off, the last peak stays at -2 dB although a cut of 1.5 is passed.
    rules.cutNeedles = false;
    ASSERT_TRUE(rule4Note(rec, rules, 4.0, -10.0, 0.5, -2.0, 1.5));
    EXPECT_EQ(rec.probes, 4);
    EXPECT_EQ(rec.peakDb[0], -3.5);
    EXPECT_NEAR(rec.peakDb[1], 20 * std::log10(0.5), 1e-9);
    EXPECT_EQ(rec.peakDb[2], -200.0);
    EXPECT_EQ(rec.peakDb[3], -2.0);
    while (rec.probes < Rule4Record::kProbes)
        ASSERT_TRUE(rule4Note(rec, rules, 0.0, -12.0, 0.5, kNaN, kNaN));
    // A full record refuses the next probe instead of writing past its arrays.
    EXPECT_FALSE(rule4Note(rec, rules, 0.0, -12.0, 0.5, kNaN, kNaN));
}

} // namespace
