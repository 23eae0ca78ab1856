/*
 * Reads the landing rules of a curve mode from the engine document and judges whether they can be
 * used. The mode picks one of two readers, which fill the same record from differently laid out
 * tables and check it against their own ranges. A missing or unsuitable setting raises no error:
 * it ends in a cleared `valid`, which callers must test before using the numbers.
 */
#include "core/master/CurveRules.h"

#include "core/master/EngineValues.h"

#include <cmath>
#include <initializer_list>

namespace korvane::session::detail {

namespace {

/** A count setting: the number truncated toward zero, 0 when it is not finite. */
std::int32_t countOf(double v)
{
    // The bounds lie one beyond the 32-bit range because truncation comes afterwards: 2147483647.9
    // still fits as 2147483647. Casting anything further out would be undefined. The 0 returned
    // instead fails the minimum for `renders` and `passes`, so a bad count invalidates the whole
    // record.
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
        return 0;
    return static_cast<std::int32_t>(std::trunc(v));
}

// Catches settings that are missing or not numbers, since those read as NaN. It also rejects
// infinities, which would pass one-sided checks such as `> 0`.
bool allFinite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// `curve` holds the settings shared by all characters and `row` those of one character. The curve3
// fields keep their zeros and `curve3` stays false.
CurveRules curveFamily(toml::embedded::View curve, toml::embedded::View row)
{
    CurveRules r;
    r.limiterA = curve.find("limiterA").value();
    r.limiterB = curve.find("limiterB").value();
    r.glueShare = curve.find("glueShare").value();
    r.toleranceDb = curve.find("limiterToleranceDb").value();
    r.cutToleranceDb = curve.find("cutToleranceDb").value();
    r.gainProbeDb = curve.find("gainProbeDb").value();
    r.saturationKnobDb = curve.find("saturationKnobDb").value();
    r.minLever = curve.find("minLever").value();
    r.renders = countOf(curve.find("renders").value());
    r.passes = countOf(curve.find("passes").value());
    r.cutMaxDb = row.find("cutMaxDb").value();
    r.priorU = row.find("priorU").value();
    r.lever = row.find("lever").value();
    r.gainSlope = row.find("gainSlope").value();
    // Fields stay filled even when this fails. Counts are checked after truncation, so 3.7 renders
    // pass as 3 while 2.9 passes become 2 and fail. `lever` must be negative, unlike the other
    // settings.
    r.valid = allFinite({r.limiterA, r.limiterB, r.glueShare, r.toleranceDb, r.cutToleranceDb, r.gainProbeDb,
                         r.saturationKnobDb, r.minLever, r.cutMaxDb, r.priorU, r.lever, r.gainSlope})
              && r.limiterA > 0 && r.limiterB > 0 && r.glueShare >= 0 && r.toleranceDb > 0
              && r.cutToleranceDb > 0 && r.gainProbeDb > 0 && r.saturationKnobDb > 0 && r.minLever >= 0
              && r.renders >= 1 && r.renders <= 3 && r.passes >= 3 && r.passes <= 6 && r.cutMaxDb >= 0
              && r.priorU >= 0 && r.lever < 0 && r.gainSlope > 0 && r.gainSlope <= 1;
    return r;
}

CurveRules curve3Family(toml::embedded::View t)
{
    CurveRules r;
    // These two are fixed rather than read: with `curve3` set, `curvePlanValues` takes the planned
    // limiter reduction from `limiterBaseDb` instead of the logarithmic curve they shape.
    r.limiterA = 1.0;
    r.limiterB = 1.0;
    r.glueShare = t.find("glueShare").value();
    r.toleranceDb = t.find("toleranceDb").value();
    r.cutToleranceDb = t.find("cutToleranceDb").value();
    r.gainProbeDb = t.find("gainProbeDb").value();
    r.saturationKnobDb = t.find("saturationKnobDb").value();
    r.minLever = t.find("minLever").value();
    r.renders = countOf(t.find("renders").value());
    r.passes = countOf(t.find("passes").value());
    r.cutMaxDb = t.find("cutMaxDb").value();
    r.priorU = 0;
    // The table's key differs from the field here and for `gainSlope`, so a renamed setting has to
    // be followed by key, not by field name.
    r.lever = t.find("leverPrior").value();
    r.gainSlope = t.find("firstGainSlope").value();
    r.curve3 = true;
    r.needA = t.find("needA").value();
    r.needB = t.find("needB").value();
    r.curveStepDb = t.find("curveStepDb").value();
    r.cutEventsPerSecond = t.find("cutEventsPerSecond").value();
    r.cutMergeMs = t.find("cutMergeMs").value();
    r.cutRunMaxMs = t.find("cutRunMaxMs").value();
    r.cutWindowS = t.find("cutWindowS").value();
    r.cutColumnMs = t.find("cutColumnMs").value();
    r.glueMaxDb = t.find("glueMaxDb").value();
    r.gluePlrFromDb = t.find("gluePlrFromDb").value();
    r.gluePlrSpanDb = t.find("gluePlrSpanDb").value();
    r.glueFloor = t.find("glueFloor").value();
    r.limiterBaseDb = t.find("limiterBaseDb").value();
    r.limiterSoftDb = t.find("limiterSoftDb").value();
    r.saturationSoftDb = t.find("saturationSoftDb").value();
    r.saturationSlope = t.find("saturationSlope").value();
    r.softToleranceDb = t.find("softToleranceDb").value();
    // `limiterA`, `limiterB` and `priorU` are left out because they are constants here. The soft
    // limiter level may equal the base but not lie below it, and up to 5 renders are accepted
    // where the curve family stops at 3.
    r.valid = allFinite({r.needA, r.needB, r.cutMaxDb, r.curveStepDb, r.cutEventsPerSecond, r.cutMergeMs,
                         r.cutRunMaxMs, r.cutWindowS, r.cutColumnMs, r.glueShare, r.glueMaxDb, r.gluePlrFromDb,
                         r.gluePlrSpanDb, r.glueFloor, r.limiterBaseDb, r.limiterSoftDb, r.saturationSoftDb,
                         r.saturationSlope, r.toleranceDb, r.softToleranceDb, r.cutToleranceDb, r.gainProbeDb,
                         r.gainSlope, r.saturationKnobDb, r.lever, r.minLever})
              && r.cutWindowS > 0 && r.cutColumnMs > 0 && r.curveStepDb > 0 && r.cutEventsPerSecond > 0
              && r.toleranceDb > 0 && r.gainProbeDb > 0 && r.gluePlrSpanDb > 0 && r.saturationSlope > 0
              && r.saturationKnobDb > 0 && r.gainSlope > 0 && r.gainSlope <= 1 && r.lever < 0
              && r.limiterSoftDb >= r.limiterBaseDb && r.renders >= 1 && r.renders <= 5 && r.passes >= 3
              && r.passes <= 6;
    return r;
}

} // namespace

CurveRules curveRules(toml::embedded::View engine, LoudnessMode mode)
{
    // The default record has `valid` false, so a mode without a curve looks the same to callers as
    // one with unusable settings.
    if (!LoudnessModes::isCurveMode(mode))
        return {};
    const toml::embedded::View landing = engine.find("landing");
    // These modes must leave before the row lookup below, which has names for four modes only.
    if (LoudnessModes::isCurve3Mode(mode) || LoudnessModes::isCurve4Mode(mode))
        return curve3Family(landing.find("curve3"));
    static constexpr const char* kRows[] = {"clean", "dense", "extreme", "nuke"};
    const toml::embedded::View curve = landing.find("curve");
    // The mode's numeric value selects the row: 5 gives "clean", 6 "dense", up to 8 for "nuke".
    // Renumbering the modes or reordering `kRows` would silently load another character's
    // settings, or index outside the array.
    return curveFamily(curve, curve.find(kRows[static_cast<int>(mode) - 5]));
}

} // namespace korvane::session::detail
