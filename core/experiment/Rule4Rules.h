#pragma once

#include "core/experiment/Rule4.h"
#include "core/session/records/SourceReport.h"

#include <cstdint>
#include <limits>

namespace korvane::session::detail {

/** What the rule-4 walks read, derived from a rule-4 record and the source's start gain. */
struct Rule4Rules {
    double lambda = 0;
    double driveBackoffDb = 0;
    double driveStepDb = 0;
    /** The record's half step, or half of `driveStepDb` when it has none. */
    double halfStepDb = 0;
    double limiterStatMaxDb = 0;
    /** The most drive the saturation walk may reach: 60 dB less the start gain. */
    double driveMaxDb = 0;
    /** The record's limiter lambda, or `lambda` when it has none. */
    double limiterLambda = 0;
    double startLufs = 0;
    double limiterPushDb = 0;
    double pumpCapDb = 0;
    double ceilingLufs = 0;
    double lufsOffset = 0;
    bool cutNeedles = false;
    bool saturationOff = false;
    experiment::Rule4Approach ceilingApproach = experiment::Rule4Approach::whole;
    std::int32_t ceilingApproachProbes = 0;
    double ceilingApproachWithinLu = 0;
    double driveDb = 0;
    /** Where the master's clipped peak ends up: the limiter ceiling plus the planned push, dB.
        When finite, a walk whose first probe is already over the loudness ceiling steps its
        drive down below 0 and judges its probes by their loudness with the peak there. */
    double descentLevelDb = std::numeric_limits<double>::quiet_NaN();
};

/** The walks' rules of `rule` for a source brought up by `startGainDb`. */
Rule4Rules rule4RulesFor(const experiment::Rule4& rule, double startGainDb);

/** The gain that brings a source at `lufs` to the record's start loudness; 0 for a louder source
    unless the record may lower it. */
double rule4StartGainDb(const experiment::Rule4& rule, double lufs);

/** Whether a source is delivered as is or with its peaks only trimmed, and with what. */
struct Rule4AsIsVerdict {
    /** Deliver as is or peaks only. */
    bool ok = false;
    /** Loud enough, but its peaks are too far over the ceiling to be trimmed. */
    bool tooHot = false;
    DeliveryMode mode = DeliveryMode::mastered;
    double gainDb = 0;
    double limiterDb = 0;
    /** How far the peaks are over (too hot), or what the limiter could not take (quiet), dB. */
    double overDb = 0;
    /** The verdict is for a chosen target quieter than every mode's ceiling. */
    bool quiet = false;
};

/** The as-is test of a source at `lufs` with true peak `peakDbtp` against the true-peak
    `ceilingDbtp`, and `marginCeilingDbtp` (the ceiling less the limiter's margin) for what the
    limiter must take. A quiet target is brought there by gain with at most the record's quiet
    limiting; otherwise a source at least as loud as the record's as-is loudness keeps its level
    (or is brought down to a chosen target) and has at most the allowed limiting and gain on its
    peaks. All zero (mastered) when it does not qualify or an input is not finite. */
Rule4AsIsVerdict rule4AsIs(const experiment::Rule4& rule, double lufs, double peakDbtp, double ceilingDbtp,
                           double marginCeilingDbtp);

} // namespace korvane::session::detail
