#pragma once

#include "core/experiment/Rule4Approach.h"
#include "core/session/records/SaturationType.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace korvane::experiment {

/** The rule4 landing's settings: it treats the mode's loudness as a ceiling, raising a saturation
    drive while each dB still buys enough loudness, then pushing the limiter as far as the pumping
    allows, and leaves a source that is already as loud alone or only trims its peaks. Read from the
    engine document or set by a caller for experiments; a record whose `lambda` is not finite is
    invalid. Also holds the settings' words and limits shared by the engine binder and the master job. */
struct Rule4 {
    /** Least loudness gain per dB of saturation drive, LU per dB. */
    double lambda = std::numeric_limits<double>::quiet_NaN();
    /** Least gain in loudness margin per dB of limiter push; NaN means `lambda`. */
    double limiterLambda = std::numeric_limits<double>::quiet_NaN();
    /** The push the limiter walk adds to its start (the limiter ceiling at the clipped peak level), dB. */
    double limiterPushDb = std::numeric_limits<double>::quiet_NaN();
    /** Taken off the drive the saturation walk finds, dB. */
    double driveBackoffDb = 1.0;
    /** The step of the saturation walk and of the limiter walk, dB. */
    double driveStepDb = 1.0;
    /** The loudness the source is brought to before the walks, LUFS. */
    double startLufs = -14.0;
    /** A pass whose limiter reading exceeds this ends the limiter walk, dB. */
    double limiterStatMaxDb = 15.0;
    /** The walks' half step, dB; NaN means half of `driveStepDb`. */
    double halfStepDb = std::numeric_limits<double>::quiet_NaN();
    /** The saturation curve; nothing until one is read or set. */
    std::optional<session::SaturationType> saturationType{};
    /** Most pumping the limiter push may cause, dB. */
    double pumpCapDb = std::numeric_limits<double>::quiet_NaN();
    /** The loudness ceiling, LUFS. */
    double ceilingLufs = std::numeric_limits<double>::quiet_NaN();
    /** The landing cuts needles with the peak clipper. */
    bool cutNeedles = true;
    /** The start gain may also lower a source louder than `startLufs`. */
    bool normaliseDown = false;
    /** The saturation walk is skipped (drive 0). */
    bool saturationOff = false;
    /** A source at least this loud is a candidate for delivery as is, LUFS. */
    double asIsAtLufs = std::numeric_limits<double>::quiet_NaN();
    /** Most limiting allowed on an as-is source's peaks, dB. */
    double asIsLimiterMaxDb = 1.0;
    /** Most gain reduction allowed on an as-is source, dB. */
    double asIsGainMaxDb = 1.0;
    /** The damage the master may reach, 0..4. */
    double damageMax = std::numeric_limits<double>::quiet_NaN();
    /** A chosen target loudness instead of the mode's, LUFS. */
    double targetLufs = std::numeric_limits<double>::quiet_NaN();
    /** The chosen target is quieter than every mode's ceiling. */
    bool quiet = false;
    /** Most limiting for a quiet target, dB. */
    double quietLimiterMaxDb = 2.0;
    /** How the saturation walk approaches the loudness ceiling. */
    Rule4Approach ceilingApproach = Rule4Approach::whole;
    /** Most probe renders of that approach. */
    std::int32_t ceilingApproachProbes = 0;
    /** How close the hybrid approach must come, LU. */
    double ceilingApproachWithinLu = 0.05;
    /** A fixed saturation drive that replaces the saturation walk, dB; NaN for none. */
    double driveDb = std::numeric_limits<double>::quiet_NaN();

    /** The approach spelled exactly (case-sensitive) as one of "whole", "bisect",
        "secant", "aimed", "hybrid", "fill"; nothing for any other text. */
    static std::optional<Rule4Approach> approachNamed(std::string_view name);

    /** The most probe renders an approach may spend: whole 0, bisect 5, secant 2,
        aimed 1, hybrid 5, fill 0. */
    static int approachProbesMax(Rule4Approach approach);
};

} // namespace korvane::experiment
