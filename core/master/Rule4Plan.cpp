/*
 * Turns the verdict of an as-is check into the delivery fields of a master plan.
 */
#include "core/master/Rule4Plan.h"

#include "core/experiment/Rule4Rules.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {

void rule4AsIsPlan(MasterPlan& p, const experiment::Rule4& job, double lufs, double peakDbTp, double ceilingDbTp,
                   double marginDb)
{
    if (!std::isfinite(job.lambda) || !std::isfinite(job.asIsAtLufs))
        return;
    const Rule4AsIsVerdict v = rule4AsIs(job, lufs, peakDbTp, ceilingDbTp, ceilingDbTp - marginDb);
    p.delivery = v.ok ? v.mode : DeliveryMode::mastered;
    p.asIsGainDb = v.gainDb;
    p.asIsCeilingDbTp = ceilingDbTp;
    p.asIsRule4 = v.ok;
    p.asIsAtLufs = job.asIsAtLufs;
    p.asIsLimiterDb = v.limiterDb;
    p.asIsTooHot = v.tooHot;
    p.asIsRestDb = v.overDb;
    // This must follow the assignments above, since it takes back two of them and hands the quiet
    // target over instead.
    if (v.ok && v.quiet && v.mode == DeliveryMode::peaksOnly) {
        p.asIsRule4 = false;
        p.asIsRestDb = 0;
        p.quietHeld = true;
        const double a = job.targetLufs;
        const double b = job.ceilingLufs;
        // With -14 and -16 the quiet target is -16; when just one is finite, that one is taken.
        p.quietTargetLufs = std::isfinite(a) && std::isfinite(b) ? std::min(a, b) : std::isfinite(a) ? a : b;
        // Limiter room left over becomes gain: 3 dB allowed and 1 dB used adds 2 dB.
        p.quietGainDb = v.limiterDb > 0 ? v.gainDb + std::max(job.quietLimiterMaxDb - v.limiterDb, 0.0) : v.gainDb;
        p.quietShortDb = v.overDb;
    }
    p.quietAsIs = v.quiet && v.mode == DeliveryMode::asIs;
}

} // namespace korvane::session::detail
