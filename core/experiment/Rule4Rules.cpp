/*
 * Derives from a rule-4 record the settings the walks read, the gain that starts them, and the
 * verdict on whether a source can skip mastering. The verdict has two separate paths, one for
 * quiet targets and one for sources already loud enough; both predict the peak after gain before
 * they decide on limiting.
 */
#include "core/experiment/Rule4Rules.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {

namespace {

/** The saturation walk's drive and the start gain together stay within this, dB. */
constexpr double kGainAndDriveMaxDb = 60.0;

} // namespace

Rule4Rules rule4RulesFor(const experiment::Rule4& rule, double startGainDb)
{
    Rule4Rules r;
    r.lambda = rule.lambda;
    r.driveBackoffDb = rule.driveBackoffDb;
    r.driveStepDb = rule.driveStepDb;
    r.halfStepDb = std::isfinite(rule.halfStepDb) ? rule.halfStepDb : rule.driveStepDb / 2.0;
    r.limiterStatMaxDb = rule.limiterStatMaxDb;
    // A start gain of 6 dB leaves 54 dB of drive; a negative one of -5 dB raises the limit to 65.
    r.driveMaxDb = kGainAndDriveMaxDb - startGainDb;
    r.limiterLambda = std::isfinite(rule.limiterLambda) ? rule.limiterLambda : rule.lambda;
    r.startLufs = rule.startLufs;
    r.limiterPushDb = rule.limiterPushDb;
    r.pumpCapDb = rule.pumpCapDb;
    r.ceilingLufs = rule.ceilingLufs;
    r.lufsOffset = 0.0;
    r.cutNeedles = rule.cutNeedles;
    r.saturationOff = rule.saturationOff;
    r.ceilingApproach = rule.ceilingApproach;
    r.ceilingApproachProbes = rule.ceilingApproachProbes;
    r.ceilingApproachWithinLu = rule.ceilingApproachWithinLu;
    r.driveDb = rule.driveDb;
    return r;
}

double rule4StartGainDb(const experiment::Rule4& rule, double lufs)
{
    // The condition groups as (normaliseDown or quieter than start). With a start of -14, a source
    // at -20 gets +6 dB, and one at -9 gets -5 dB only when normaliseDown is set.
    return rule.normaliseDown || lufs < rule.startLufs ? rule.startLufs - lufs : 0.0;
}

Rule4AsIsVerdict rule4AsIs(const experiment::Rule4& rule, double lufs, double peakDbtp, double ceilingDbtp,
                           double marginCeilingDbtp)
{
    Rule4AsIsVerdict v;
    const double tolerance = rule.targetLufs - rule.asIsAtLufs;
    if (rule.quiet) {
        double aim = rule.ceilingLufs;
        // The lower of ceiling and target wins, and either one alone is enough.
        if (!std::isfinite(aim) || (std::isfinite(rule.targetLufs) && rule.targetLufs < aim))
            aim = rule.targetLufs;
        const bool usable = std::isfinite(lufs) && std::isfinite(peakDbtp) && std::isfinite(ceilingDbtp)
            && std::isfinite(aim) && std::isfinite(marginCeilingDbtp) && tolerance >= 0.0;
        if (!usable)
            return v;
        v.ok = true;
        v.quiet = true;
        v.mode = DeliveryMode::peaksOnly;
        double gain = std::fabs(lufs - aim) <= tolerance ? 0.0 : aim - lufs;
        if (ceilingDbtp >= peakDbtp + gain) {
            if (gain == 0.0)
                v.mode = DeliveryMode::asIs;
        } else {
            // Example: peak -3 with gain 4 against a margin ceiling of -1.2 is 2.2 over. With 2.0
            // dB of limiting allowed, 0.2 is left and the gain drops to 3.8, which puts the
            // limited peak exactly at -1.2.
            const double over = std::max(peakDbtp + gain - marginCeilingDbtp, 0.0);
            v.limiterDb = std::min(over, std::max(rule.quietLimiterMaxDb, 0.0));
            v.overDb = over - v.limiterDb;
            gain -= v.overDb;
        }
        v.gainDb = gain;
        return v;
    }

    const bool usable = std::isfinite(lufs) && std::isfinite(rule.asIsAtLufs) && std::isfinite(peakDbtp)
        && std::isfinite(ceilingDbtp) && std::isfinite(marginCeilingDbtp) && lufs >= rule.asIsAtLufs;
    if (!usable)
        return v;
    // Only ever 0 or a cut: for target -12 and tolerance 0.5, a source at -10 gets -2 dB and one
    // at -11.7 keeps its level.
    const double gain = std::isfinite(tolerance) && lufs - rule.targetLufs > tolerance ? rule.targetLufs - lufs : 0.0;
    if (ceilingDbtp >= peakDbtp + gain) {
        v.ok = true;
        v.mode = gain < 0.0 ? DeliveryMode::peaksOnly : DeliveryMode::asIs;
        v.gainDb = gain;
        return v;
    }
    const double over = std::max(peakDbtp + gain - marginCeilingDbtp, 0.0);
    const double limiterMax = std::max(rule.asIsLimiterMaxDb, 0.0);
    if (over > limiterMax + std::max(rule.asIsGainMaxDb, 0.0)) {
        v.tooHot = true;
        v.overDb = over;
        return v;
    }
    v.ok = true;
    v.mode = DeliveryMode::peaksOnly;
    v.limiterDb = std::min(limiterMax, over);
    // The limiter takes its share first and gain the rest: 1.35 over with a limiter maximum of 1.0
    // and no cut gives -0.35 dB.
    v.gainDb = gain + v.limiterDb - over;
    // Unlike the quiet path, this holds the whole excess, the limiter's share included.
    v.overDb = over;
    return v;
}

} // namespace korvane::session::detail
