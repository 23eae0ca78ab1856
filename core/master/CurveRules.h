#pragma once

#include "core/session/records/LoudnessMode.h"
#include "core/toml/embedded/View.h"

#include <cstdint>

namespace korvane::session::detail {

/** The settings of a curve-family landing, read from the engine document. The curve family
    reads landing.curve and the row of its character; the curve3 and curve4 families share
    landing.curve3. `valid` is false when any setting is missing or out of range. */
struct CurveRules {
    double limiterA = 0;
    double limiterB = 0;
    double glueShare = 0;
    double toleranceDb = 0;
    double cutToleranceDb = 0;
    double gainProbeDb = 0;
    double saturationKnobDb = 0;
    double minLever = 0;
    std::int32_t renders = 0;
    std::int32_t passes = 0;
    double cutMaxDb = 0;
    double priorU = 0;
    double lever = 0;
    double gainSlope = 0;
    bool valid = false;
    bool curve3 = false;
    double needA = 0;
    double needB = 0;
    double curveStepDb = 0;
    double cutEventsPerSecond = 0;
    double cutMergeMs = 0;
    double cutRunMaxMs = 0;
    double cutWindowS = 0;
    double cutColumnMs = 0;
    double glueMaxDb = 0;
    double gluePlrFromDb = 0;
    double gluePlrSpanDb = 0;
    double glueFloor = 0;
    double limiterBaseDb = 0;
    double limiterSoftDb = 0;
    double saturationSoftDb = 0;
    double saturationSlope = 0;
    double softToleranceDb = 0;

    bool operator==(const CurveRules&) const = default;
};

/** Visits the rules the needle report reads (its step, depth, merging, runs, window, events and
    columns) of CurveRules `a` beside `b`'s, as `m(a.field, b.field)`. With `steeringRuleFields`,
    every field of the record once (`Rules` is CurveRules, const or not). */
template <class Rules, class Visit>
void needleRuleFields(Rules& a, Rules& b, Visit& m)
{
    m(a.curveStepDb, b.curveStepDb);
    m(a.cutEventsPerSecond, b.cutEventsPerSecond);
    m(a.cutMaxDb, b.cutMaxDb);
    m(a.cutMergeMs, b.cutMergeMs);
    m(a.cutRunMaxMs, b.cutRunMaxMs);
    m(a.cutWindowS, b.cutWindowS);
    m(a.cutColumnMs, b.cutColumnMs);
}

/** Visits the rules that steer the landing (its levers, tolerances, glue and limiter curves,
    counts and flags) of `a` beside `b`'s: every field `needleRuleFields` leaves out. */
template <class Rules, class Visit>
void steeringRuleFields(Rules& a, Rules& b, Visit& m)
{
    m(a.limiterA, b.limiterA);
    m(a.limiterB, b.limiterB);
    m(a.glueShare, b.glueShare);
    m(a.toleranceDb, b.toleranceDb);
    m(a.cutToleranceDb, b.cutToleranceDb);
    m(a.gainProbeDb, b.gainProbeDb);
    m(a.saturationKnobDb, b.saturationKnobDb);
    m(a.minLever, b.minLever);
    m(a.renders, b.renders);
    m(a.passes, b.passes);
    m(a.priorU, b.priorU);
    m(a.lever, b.lever);
    m(a.gainSlope, b.gainSlope);
    m(a.valid, b.valid);
    m(a.curve3, b.curve3);
    m(a.needA, b.needA);
    m(a.needB, b.needB);
    m(a.glueMaxDb, b.glueMaxDb);
    m(a.gluePlrFromDb, b.gluePlrFromDb);
    m(a.gluePlrSpanDb, b.gluePlrSpanDb);
    m(a.glueFloor, b.glueFloor);
    m(a.limiterBaseDb, b.limiterBaseDb);
    m(a.limiterSoftDb, b.limiterSoftDb);
    m(a.saturationSoftDb, b.saturationSoftDb);
    m(a.saturationSlope, b.saturationSlope);
    m(a.softToleranceDb, b.softToleranceDb);
}

/** The curve rules of a mode from the engine document `engine` (its root). Manual and the max
    modes give the all-zero record with both flags clear. Never fails otherwise than by
    `valid`. */
CurveRules curveRules(toml::embedded::View engine, LoudnessMode mode);

} // namespace korvane::session::detail
