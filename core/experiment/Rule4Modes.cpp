/*
 * Builds the rule-4 record in layers: rule4JobOf starts from rule4ModeOf, which gathers one row of
 * landing.rule4 into a Rule4Reading and hands it to rule4Of for checking. A chosen target and a
 * ceiling are then laid over that result. Failure travels as a non-finite lambda instead of an
 * exception, so lambda has to be tested before the other fields are used.
 */
#include "core/experiment/Rule4Modes.h"

#include "core/experiment/Rule4Target.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::session::detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kWithinLuInitial = 0.05;
// characterOf picks from this array by position and rule4QuietTarget walks all of it, so the words
// must keep this order and match the row names in the table.
constexpr const char* kCharacters[3] = {"clean", "dense", "extreme"};

toml::embedded::View rule4Table(toml::embedded::View engine)
{
    return engine.find("landing").find("rule4");
}

const char* characterOf(LoudnessMode mode)
{
    switch (mode) {
    case LoudnessMode::curve4Clean: return kCharacters[0];
    case LoudnessMode::curve4Dense: return kCharacters[1];
    case LoudnessMode::curve4Extreme: return kCharacters[2];
    default: return nullptr;
    }
}

} // namespace

experiment::Rule4 rule4Of(const Rule4Reading& reading, std::optional<SaturationType> type)
{
    experiment::Rule4 r;
    // The negated comparison makes a NaN lambda fail too; infinity passes it and is caught by
    // isfinite.
    if (!(reading.lambda > 0.0) || !std::isfinite(reading.lambda) || !std::isfinite(reading.limiterPushDb)
        || !std::isfinite(reading.ceilingLufs))
        return r;
    r.lambda = reading.lambda;
    r.limiterPushDb = reading.limiterPushDb;
    r.pumpCapDb = reading.pumpCapDb;
    r.ceilingLufs = reading.ceilingLufs;
    r.damageMax = reading.damageMax;
    r.driveBackoffDb = 0.0;
    r.driveStepDb = 1.0;
    r.startLufs = -14.0;
    r.saturationType = type.value_or(SaturationType::cubic);
    // Copied unchecked: a NaN here does not void the record, it only keeps rule4AsIs from
    // qualifying a source.
    r.asIsAtLufs = reading.asIsAtLufs;
    if (std::isfinite(reading.asIsLimiterMaxDb))
        r.asIsLimiterMaxDb = reading.asIsLimiterMaxDb;
    if (std::isfinite(reading.asIsGainMaxDb))
        r.asIsGainMaxDb = reading.asIsGainMaxDb;
    r.normaliseDown = true;

    const std::optional<experiment::Rule4Approach> approach = experiment::Rule4::approachNamed(reading.ceilingApproach);
    const double probes = reading.ceilingApproachProbes;
    const double within = reading.ceilingApproachWithinLu;
    if (!approach.has_value() || !(probes >= 1.0 && probes <= 5.0) || !(within > 0.0) || !std::isfinite(within)) {
        // Lambda was already filled in above, so it has to be voided for the record to read as
        // invalid.
        r.lambda = kNaN;
        return r;
    }
    r.ceilingApproach = *approach;
    // The cast drops the fraction, so 2.9 probes become 2 before the approach's own maximum
    // applies. The 1..5 check must come first, since converting NaN or a huge double to int is
    // undefined.
    r.ceilingApproachProbes = std::min(experiment::Rule4::approachProbesMax(*approach), static_cast<int>(probes));
    r.ceilingApproachWithinLu = within;
    return r;
}

experiment::Rule4 rule4ModeOf(toml::embedded::View engine, LoudnessMode mode, std::optional<SaturationType> type)
{
    const char* character = characterOf(mode);
    if (character == nullptr)
        return experiment::Rule4{};
    const toml::embedded::View table = rule4Table(engine);
    const toml::embedded::View row = table.find(character);
    const toml::embedded::View within = table.find("ceilingApproachWithinLu");
    Rule4Reading reading;
    reading.lambda = row.find("lambda").value();
    reading.limiterPushDb = row.find("limiterPushDb").value();
    reading.pumpCapDb = row.find("pumpCapDb").value();
    reading.ceilingLufs = row.find("ceilingLufs").value();
    reading.damageMax = row.find("damageMax").value();
    reading.asIsAtLufs = row.find("asIsAtLufs").value();
    reading.asIsLimiterMaxDb = table.find("asIsLimiterMaxDb").value();
    reading.asIsGainMaxDb = table.find("asIsGainMaxDb").value();
    reading.ceilingApproach = table.find("ceilingApproach").text();
    reading.ceilingApproachProbes = table.find("ceilingApproachProbes").value();
    reading.ceilingApproachWithinLu = within.valid ? within.value() : kWithinLuInitial;
    return rule4Of(reading, type);
}

experiment::Rule4 rule4JobOf(toml::embedded::View engine, LoudnessMode mode, std::optional<SaturationType> type,
                             double targetLufs, double ceilingLufs)
{
    experiment::Rule4 r = rule4ModeOf(engine, mode, type);
    // A mode without a valid record stops here, so a target cannot make it usable.
    if (!std::isfinite(r.lambda))
        return r;
    if (std::isfinite(targetLufs)) {
        const Rule4TargetSetting s = rule4TargetSettingOf(engine, targetLufs);
        const double tolerance = engine.find("landing").find("toleranceLu").value();
        if (!(tolerance >= 0.0) || !(s.lambda > 0.0) || !std::isfinite(s.lambda)) {
            r.lambda = kNaN;
            return r;
        }
        r.lambda = s.lambda;
        r.limiterPushDb = s.limiterPushDb;
        r.damageMax = s.damageMax;
        r.ceilingLufs = targetLufs;
        r.targetLufs = targetLufs;
        // rule4AsIs gets the tolerance back as targetLufs less asIsAtLufs, so the two must be set
        // together: target -12 with tolerance 0.5 gives -12.5.
        r.asIsAtLufs = targetLufs - tolerance;
        if (rule4QuietTarget(engine, targetLufs)) {
            r.quiet = true;
            r.quietLimiterMaxDb = rule4Table(engine).find("quietLimiterMaxDb").value();
            if (!std::isfinite(r.quietLimiterMaxDb))
                r.lambda = kNaN;
        }
    }
    // Comes after the target block so that an explicit ceiling replaces the one taken from the
    // target; targetLufs itself is kept.
    if (std::isfinite(ceilingLufs))
        r.ceilingLufs = ceilingLufs;
    return r;
}

bool rule4QuietTarget(toml::embedded::View engine, double lufs)
{
    if (!std::isfinite(lufs))
        return false;
    const toml::embedded::View table = rule4Table(engine);
    double quietest = std::numeric_limits<double>::infinity();
    for (const char* character : kCharacters) {
        const double ceiling = table.find(character).find("ceilingLufs").value();
        if (!std::isfinite(ceiling))
            return false;
        quietest = std::min(quietest, ceiling);
    }
    // Strictly below: with ceilings of -10, -9 and -8, a target of -10 is not quiet but -10.5 is.
    return lufs < quietest;
}

} // namespace korvane::session::detail
