/*
 * Pins the values and lookups of the built-in rule record that rules() returns, and the
 * loudness-mode helpers that go with it. A target name goes through find to an index, and row
 * turns that index into the target's values. Knobs are checked twice: by what accepts lets
 * through, and by their stored numbers. The last tests feed the record's own documents back to
 * readRules, in the order targets, engine, bands. A change to a built-in value has to be made here
 * as well.
 */
#include "core/planner/Rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session::detail {
namespace {

using toml::Decimal;

TEST(Rules, BuiltInTargetsAreFoundByExactName)
{
    const Rules& r = rules();
    // With 32 targets the valid row indexes run from 0 to 31, so maxNuke at 31 is the last row.
    EXPECT_EQ(r.targetCount, 32);
    EXPECT_EQ(r.defaultTarget, 28);
    EXPECT_EQ(r.find("maxClean"), std::optional<std::uint16_t>(28));
    EXPECT_EQ(r.find("allStreaming"), std::optional<std::uint16_t>(0));
    EXPECT_EQ(r.find("maxNuke"), std::optional<std::uint16_t>(31));
    // The lookup is case-sensitive and compares whole names: a prefix such as "maxClea" must miss,
    // or a truncated name would silently select maxClean.
    EXPECT_FALSE(r.find("MaxClean"));
    EXPECT_FALSE(r.find(""));
    EXPECT_FALSE(r.find("maxClea"));
}

TEST(Rules, RowsHoldTheTargetsValuesAsExactDecimals)
{
    const Rules& r = rules();
    const TargetRules lp = r.row(3);
    EXPECT_EQ(lp.name, "lp");
    EXPECT_TRUE(lp.noClipper);
    EXPECT_TRUE(lp.vinyl);
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(lp.lowDb);
    // Checks the stored form, not the double: mantissa 5 with scale 1 is 0.5.
    EXPECT_EQ(lp.lowDb->mantissa, 5);
    EXPECT_EQ(lp.lowDb->scale, 1);
    EXPECT_FALSE(lp.glueByTarget);
    EXPECT_EQ(lp.hpfSlopeDbPerOct, 12);
    // The same form again: 1500 with scale 1 is 150.0, and -30 below is -3.0.
    EXPECT_EQ(lp.monoBass, (Decimal{1500, 1, false}));
    EXPECT_EQ(lp.tp, (Decimal{-30, 1, false}));

    const TargetRules cd = r.row(23);
    EXPECT_EQ(cd.name, "cd");
    ASSERT_TRUE(cd.glueByTarget);
    EXPECT_DOUBLE_EQ(cd.glueByTarget->toDouble(), 2.6);
    EXPECT_EQ(cd.hpfSlopeDbPerOct, 24);
    EXPECT_EQ(cd.bitDepth, 16);
    EXPECT_EQ(cd.sampleRate, 44100);
    EXPECT_EQ(cd.targetClass, TargetClass::other);
    EXPECT_FALSE(cd.noClipper);

    const TargetRules all = r.row(0);
    EXPECT_EQ(all.lufs, (Decimal{-140, 1, false}));
    EXPECT_EQ(all.lufs.toDouble(), -14.0);
    EXPECT_EQ(all.targetClass, TargetClass::streaming);
    EXPECT_EQ(all.loudnessMode, LoudnessMode::manual);
    EXPECT_FALSE(all.lowDb);
    EXPECT_EQ(r.row(14).targetClass, TargetClass::standard);
    EXPECT_EQ(r.row(30).loudnessMode, LoudnessMode::maxExtreme);
    EXPECT_EQ(r.row(30).hpfFloor.toDouble(), 50.0);
    EXPECT_EQ(r.row(2).noteLossDb.toDouble(), 0.3);
}

TEST(RulesDeathTest, ARowBeyondTheTableIsABrokenBuild)
{
    // The threadsafe style starts the test binary afresh for the dying child instead of continuing
    // from a bare fork, which is unreliable once other threads run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 32 is the first index past the table and 65535 the largest a 16-bit index can hold. Both
    // must stop the process rather than return a row.
    EXPECT_DEATH(rules().row(32), "");
    EXPECT_DEATH(rules().row(65535), "");
}

TEST(Rules, SlopesAndOversamplingFactors)
{
    const Rules& r = rules();
    for (int s : {6, 24, 30, 96})
        EXPECT_TRUE(r.slope(s)) << s;
    // 25 lies between the limits but is no multiple of 6, and 102 is a multiple of 6 but above 96,
    // so the step and the upper limit are tested apart.
    for (int s : {0, 25, 100, -6, 102})
        EXPECT_FALSE(r.slope(s)) << s;
    for (int f : {2, 4, 8, 16})
        EXPECT_TRUE(r.oversampling(f)) << f;
    // 6 is even but no power of two, 32 is a power of two but too large, and 1 is refused as well.
    for (int f : {0, 1, 6, 32, -2})
        EXPECT_FALSE(r.oversampling(f)) << f;
}

TEST(Rules, KnobDomains)
{
    const Rules& r = rules();
    // Both ends of a range belong to it: -6.0 and -0.1 pass, and values just outside fail.
    EXPECT_TRUE(r.targetTp.accepts(-0.1, 0));
    EXPECT_TRUE(r.targetTp.accepts(-6.0, 0));
    EXPECT_FALSE(r.targetTp.accepts(-0.05, 0));
    EXPECT_FALSE(r.targetTp.accepts(-6.01, 0));
    // The second argument is the source's sample rate. The limit is half of it and is itself
    // excluded: at 44100 Hz, 22049.9 passes and 22050 fails. A rate of 0 leaves no room even for
    // 20 Hz.
    EXPECT_TRUE(r.hpfFq.accepts(15, 44100));
    EXPECT_TRUE(r.hpfFq.accepts(22049.9, 44100));
    EXPECT_FALSE(r.hpfFq.accepts(22050, 44100));
    EXPECT_FALSE(r.hpfFq.accepts(0, 44100));
    EXPECT_FALSE(r.hpfFq.accepts(20, 0));
    // -60 is far outside the control's travel of -25 to -5 but still accepted, since a finite
    // domain does not hold values to the travel.
    EXPECT_TRUE(r.targetLufs.accepts(-60, 0));
    EXPECT_EQ(r.targetLufs.domain, KnobDomain::finite);
    EXPECT_EQ(r.hpfFq.domain, KnobDomain::sourceNyquist);
    EXPECT_TRUE(r.bandsMud.accepts(0, 0));
    EXPECT_FALSE(r.bandsMud.accepts(0.01, 0));
    EXPECT_TRUE(r.glueUpToDb.accepts(6, 0));
    EXPECT_FALSE(r.glueUpToDb.accepts(6.5, 0));

    // The domain is left at its default. 0.5 lies between the limits 0 and 1.0 but is refused, so
    // setting limits alone does not make a knob usable.
    Knob broken;
    broken.low = Decimal{0, 0, false};
    broken.high = Decimal{10, 1, false};
    EXPECT_FALSE(broken.accepts(0.5, 0));
    broken.low = Decimal{5, 1, true};
    EXPECT_FALSE(broken.accepts(0.5, 0));
}

// The travel, grid and domain of every built-in control.
TEST(Rules, BuiltInKnobs)
{
    const Rules& r = rules();
    struct Row {
        const Knob* knob;
        double from, to, step;
        KnobDomain domain;
        // Compared for range rows only; the zeros in the other rows are fillers, not expected
        // values.
        double low, high;
    };
    // Travel and accepted range are separate numbers: tiltDb travels from -3 to 3 but accepts -6
    // to 6, so one must not be derived from the other.
    const Row rows[] = {
        {&r.targetLufs, -25, -5, 0, KnobDomain::finite, 0, 0},
        {&r.targetTp, -4, -0.1, 0, KnobDomain::range, -6.0, -0.1},
        {&r.hpfFq, 15, 80, 0, KnobDomain::sourceNyquist, 0, 0},
        {&r.monoBassFq, 60, 300, 0, KnobDomain::range, 60, 300},
        {&r.monoBassWidth, 0, 1, 0.05, KnobDomain::range, 0, 1},
        {&r.glueUpToDb, 0, 3, 0, KnobDomain::range, 0, 6},
        {&r.glueMix, 0, 1, 0, KnobDomain::range, 0, 1},
        {&r.glueThresholdDb, -40, 0, 0, KnobDomain::range, -40, 0},
        {&r.glueRatio, 1, 10, 0, KnobDomain::range, 1, 10},
        {&r.glueKneeDb, 0, 12, 0, KnobDomain::range, 0, 12},
        {&r.glueAttackMs, 0.1, 100, 0, KnobDomain::range, 0.1, 100},
        {&r.glueReleaseMs, 10, 1000, 0, KnobDomain::range, 10, 1000},
        {&r.saturationDrive, 0, 12, 0, KnobDomain::range, 0, 12},
        {&r.saturationMix, 0, 1, 0.05, KnobDomain::range, 0, 1},
        {&r.tiltDb, -3, 3, 0, KnobDomain::range, -6, 6},
        {&r.lowDb, -3, 3, 0, KnobDomain::range, -6, 6},
        {&r.bandsBody, -3, 3, 0, KnobDomain::range, -6, 6},
        {&r.bandsMud, -3, 0, 0, KnobDomain::range, -6, 0},
        {&r.bandsForward, -3, 3, 0, KnobDomain::range, -6, 6},
        {&r.bandsBrightness, -3, 3, 0, KnobDomain::range, -6, 6},
        {&r.bandsAir, -3, 3, 0, KnobDomain::range, -6, 6},
        {&r.limiterNeedlesDb, 0, 6, 0, KnobDomain::range, 0, 6},
        {&r.limiterReleaseMs, 1, 1000, 0, KnobDomain::range, 1, 1000},
        {&r.limiterLookaheadMs, 0, 10, 0, KnobDomain::range, 0, 10},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& w = rows[i];
        EXPECT_EQ(w.knob->from.toDouble(), w.from) << i;
        EXPECT_EQ(w.knob->to.toDouble(), w.to) << i;
        EXPECT_EQ(w.knob->step.toDouble(), w.step) << i;
        EXPECT_EQ(w.knob->domain, w.domain) << i;
        if (w.domain == KnobDomain::range) {
            EXPECT_EQ(w.knob->low.toDouble(), w.low) << i;
            EXPECT_EQ(w.knob->high.toDouble(), w.high) << i;
        }
    }
}

TEST(Rules, BuiltInSingleValues)
{
    const Rules& r = rules();
    EXPECT_EQ(r.hpfMachineTopHz.toDouble(), 50.0);
    EXPECT_EQ(r.monoBassWidthDefault.toDouble(), 0.0);
    EXPECT_EQ(r.glueUpToDbDefault.toDouble(), 0.0);
    EXPECT_EQ(r.glueMixDefault.toDouble(), 0.4);
    EXPECT_EQ(r.saturationDriveDefault.toDouble(), 0.0);
    EXPECT_EQ(r.saturationMixDefault.toDouble(), 1.0);
    // Kept as a word; it has to be one that saturationTypeNamed knows, as the next test shows for
    // "tape".
    EXPECT_EQ(r.saturationShape, "tape");
    EXPECT_EQ(r.limiterNeedlesBetweenCutDb.toDouble(), 1.5);
    EXPECT_EQ(r.limiterReleaseMsDefault.toDouble(), 50.0);
    EXPECT_EQ(r.limiterLookaheadMsDefault.toDouble(), 1.0);
    EXPECT_EQ(r.oversampleFactor, 4);
    EXPECT_TRUE(r.stageEq);
    EXPECT_FALSE(r.stageMonoBass);
    EXPECT_TRUE(r.stageCompressor);
    EXPECT_FALSE(r.stageClipper);
    EXPECT_TRUE(r.stageDither);
    EXPECT_EQ(r.ditherOnUpToBits, 16);
    EXPECT_TRUE(r.bands.find("body").valid);
}

TEST(Rules, SaturationShapeWords)
{
    EXPECT_EQ(saturationTypeNamed("transformer"), SaturationType::transformer);
    EXPECT_EQ(saturationTypeNamed("tanh"), SaturationType::tanh);
    EXPECT_EQ(saturationTypeNamed("tape"), SaturationType::tape);
    EXPECT_FALSE(saturationTypeNamed("Tape"));
    EXPECT_FALSE(saturationTypeNamed(""));
}

TEST(LoudnessModes, TwinsFamiliesAndKeywords)
{
    using M = LoudnessMode;
    struct Row {
        M mode, twin;
    };
    // Several curve modes may share one twin, so the mapping cannot be reversed. Modes without a
    // twin, and values outside the enum such as 17, come back unchanged.
    const Row rows[] = {{M::curve4Clean, M::maxExtreme}, {M::curve4Nuke, M::maxExtreme},
                        {M::curve3Nuke, M::maxNuke},     {M::curveDense, M::maxDense},
                        {M::manual, M::manual},          {M::maxNuke, M::maxNuke},
                        {static_cast<M>(17), static_cast<M>(17)}};
    for (const Row& w : rows)
        EXPECT_EQ(LoudnessModes::twinOf(w.mode), w.twin) << int(w.mode);
    EXPECT_TRUE(LoudnessModes::isCurveMode(M::curve4Nuke));
    EXPECT_FALSE(LoudnessModes::isCurve3Mode(M::curve4Clean));
    EXPECT_FALSE(LoudnessModes::isMaxMode(M::manual));
    EXPECT_FALSE(LoudnessModes::isCurveMode(static_cast<M>(17)));
    EXPECT_EQ(LoudnessModes::keyword(static_cast<M>(17)), "manual");
    EXPECT_EQ(LoudnessModes::keyword(M::curve3Extreme), "curve3Extreme");
    // An unknown word, here one in the wrong case, reads as manual, so the result alone does not
    // tell a bad keyword from a real "manual". ofProjectKeyword reports that difference through
    // its return value.
    EXPECT_EQ(LoudnessModes::ofTargetKeyword("maxclean"), M::manual);
    EXPECT_EQ(LoudnessModes::ofTargetKeyword("manual"), M::manual);
    EXPECT_EQ(LoudnessModes::ofTargetKeyword("curve4Dense"), M::curve4Dense);
    // Starts at another mode so that the check below proves manual was really written.
    M read = M::maxNuke;
    EXPECT_TRUE(LoudnessModes::ofProjectKeyword("manual", &read));
    EXPECT_EQ(read, M::manual);
    EXPECT_FALSE(LoudnessModes::ofProjectKeyword("Manual", &read));
}

} // namespace
} // namespace korvane::session::detail

namespace korvane::session::detail {
namespace {

TEST(RulesDeathTest, DocumentsMissingTheirKeysAreABrokenBuild)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Rules& built = rules();
    EXPECT_DEATH(readRules({}, built.engine, built.bands), "");
    EXPECT_DEATH(readRules(built.targets, {}, built.bands), "");
    // The targets document stands in the engine's place: it is not empty but lacks the engine's
    // keys, so a check for emptiness alone would not catch it.
    EXPECT_DEATH(readRules(built.targets, built.targets, built.bands), "");
}

TEST(Rules, BindingTheCompiledDocumentsAgainGivesTheSameRecord)
{
    const Rules& built = rules();
    // The record keeps the documents it was read from, which lets them be bound a second time. A
    // count, a default and one row's value are compared as samples.
    const Rules again = readRules(built.targets, built.engine, built.bands);
    EXPECT_EQ(again.targetCount, built.targetCount);
    EXPECT_EQ(again.glueMixDefault, built.glueMixDefault);
    EXPECT_EQ(again.row(5).tp, built.row(5).tp);
}

} // namespace
} // namespace korvane::session::detail
