#include "core/master/Rule4Walks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::session::detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using experiment::Rule4Approach;

bool bracketing(Rule4Approach a)
{
    return a == Rule4Approach::bisect || a == Rule4Approach::secant || a == Rule4Approach::aimed ||
           a == Rule4Approach::hybrid;
}

double finish(Rule4SatWalk& w, const Rule4Rules& r, double drive)
{
    w.foundDb = drive;
    w.usedDb = drive - r.driveBackoffDb;
    w.done = true;
    return kNaN;
}

/** The approach's next drive inside the bracket, accepted only strictly between its ends. */
double approachStep(const Rule4Rules& r, const Rule4SatWalk& w)
{
    const double dl = w.lowDriveDb;
    const double dh = w.highDriveDb;
    const double secant =
        w.highLevel > w.lowLevel ? dl + (dh - dl) * (w.aimLevel - w.lowLevel) / (w.highLevel - w.lowLevel) : kNaN;
    const double middle = (dl + dh) / 2.0;
    const auto inside = [&](double d) { return d > dl && d < dh; };
    double d = kNaN;
    switch (r.ceilingApproach) {
    case Rule4Approach::secant:
    case Rule4Approach::aimed:
        d = secant;
        break;
    case Rule4Approach::bisect:
        d = middle;
        break;
    case Rule4Approach::hybrid:
        d = (w.sameSide || !inside(secant)) ? middle : secant;
        break;
    default:
        break;
    }
    return inside(d) ? d : kNaN;
}

/** Opens the bracket between probe j (under the ceiling) and probe i; its first drive, or NaN
    when the approach does not bracket or has nothing to try. */
double openBracket(const Rule4Rules& r, Rule4SatWalk& w, double lowDrive, double lowLevel, double highDrive,
                   double highLevel)
{
    const double c = r.ceilingLufs;
    if (!bracketing(r.ceilingApproach) || r.ceilingApproachProbes <= 0 || !std::isfinite(c) || !(lowLevel <= c))
        return kNaN;
    w.bracketing = true;
    w.bracketProbes = 0;
    w.side = 0;
    w.lowDriveDb = lowDrive;
    w.lowLevel = lowLevel;
    w.highDriveDb = highDrive;
    w.highLevel = highLevel;
    w.bestDriveDb = lowDrive;
    w.bestLevel = lowLevel;
    switch (r.ceilingApproach) {
    case Rule4Approach::aimed:
        w.aimLevel = std::isfinite(r.limiterPushDb) ? c - 0.8 * r.limiterPushDb : c;
        break;
    case Rule4Approach::hybrid:
        w.aimLevel = c - r.ceilingApproachWithinLu / 2.0;
        if (lowLevel >= c - r.ceilingApproachWithinLu)
            return kNaN;
        break;
    default:
        w.aimLevel = c;
        break;
    }
    return approachStep(r, w);
}

/** The next whole step up from `drive`, or the end of the walk at the drive cap. */
double stepUp(const Rule4Rules& r, Rule4SatWalk& w, double drive)
{
    const double next = drive + r.driveStepDb;
    if (next > r.driveMaxDb) {
        w.capped = true;
        finish(w, r, drive);
        w.usedDb = drive;
        return kNaN;
    }
    return next;
}

/** The lowest drive a descent reaches. */
constexpr double kDescentFloorDb = -24.0;
/** A step down that lowers the level by less than this ends the descent. */
constexpr double kDescentLeastLu = 0.05;

/** The first probe at drive 0 is over the loudness ceiling: the knob's saturation alone already
    takes more off the peaks than the target needs, so the walk steps its drive down, each step
    twice the last, until a probe comes under the ceiling, then brackets the ceiling between that
    probe and the one above it. At the floor, or once a step no longer lowers the level, the walk
    ends at that probe. */
double descend(const Rule4Rules& r, Rule4SatWalk& w, const double* drive, std::int32_t i, double e,
               double previousLevel)
{
    const double c = r.ceilingLufs;
    if (c >= e) {
        const double first = openBracket(r, w, drive[i], e, drive[i - 1], previousLevel);
        if (std::isfinite(first))
            return first;
        return finish(w, r, drive[i]);
    }
    // At the floor, or where less drive no longer lowers the level, the saturation has nothing
    // more to give back.
    if (drive[i] <= kDescentFloorDb || !(previousLevel - e >= kDescentLeastLu))
        return finish(w, r, drive[i]);
    w.descentStepDb *= 2.0;
    return std::max(drive[i] - w.descentStepDb, kDescentFloorDb);
}

} // namespace

bool rule4Probes(const Rule4Rules& rules)
{
    return bracketing(rules.ceilingApproach) && rules.ceilingApproachProbes > 0 && std::isfinite(rules.ceilingLufs);
}

double rule4SaturationNext(const Rule4Rules& r, const double* drive, const double* loud, const double* peak,
                           std::int32_t n, Rule4SatWalk& w)
{
    if (w.done)
        return kNaN;
    if (std::isfinite(r.driveDb) && !r.saturationOff) {
        const double d = std::min(r.driveMaxDb, r.driveDb);
        if (n <= 0)
            return d;
        w.capped = r.driveDb >= r.driveMaxDb;
        w.foundDb = d;
        w.usedDb = d;
        w.done = true;
        return kNaN;
    }
    if (n <= 0)
        return 0.0;
    if (r.saturationOff) {
        w.foundDb = 0;
        w.usedDb = 0;
        w.done = true;
        return kNaN;
    }

    const std::int32_t i = n - 1;
    const double c = r.ceilingLufs;
    // A walk that may descend judges its probes by the loudness they give with their clipped peak
    // where the master puts it; it descends when the first probe is over the ceiling.
    const bool mayDescend = std::isfinite(r.descentLevelDb) && rule4Probes(r) && peak != nullptr;
    if (n == 1 && mayDescend && loud[0] - peak[0] + r.lufsOffset + r.descentLevelDb > c) {
        w.descending = true;
        w.overSeen = true;
        w.overLu = loud[0] - peak[0] + r.lufsOffset + r.descentLevelDb - c;
        w.descentStepDb = r.driveStepDb;
        return drive[0] - w.descentStepDb;
    }
    const double offset = r.lufsOffset + (w.descending ? r.descentLevelDb : 0.0);
    const auto level = [&](std::int32_t k) { return peak != nullptr ? loud[k] - peak[k] + offset : kNaN; };
    const double e = level(i);

    if (w.bracketing) {
        ++w.bracketProbes;
        const bool under = c >= e;
        const std::int32_t side = under ? -1 : 1;
        w.sameSide = side == w.side;
        w.side = side;
        if (under) {
            w.lowDriveDb = drive[i];
            w.lowLevel = e;
            if (e > w.bestLevel) {
                w.bestDriveDb = drive[i];
                w.bestLevel = e;
            }
        } else {
            w.highDriveDb = drive[i];
            w.highLevel = e;
        }
        const bool closeEnough =
            r.ceilingApproach == Rule4Approach::hybrid && w.bestLevel >= c - r.ceilingApproachWithinLu;
        if (w.bracketProbes < std::min(r.ceilingApproachProbes, 5) && !closeEnough) {
            const double next = approachStep(r, w);
            if (std::isfinite(next))
                return next;
        }
        return finish(w, r, w.bestDriveDb);
    }

    if (w.descending)
        return descend(r, w, drive, i, e, level(i - 1));

    const double over = std::isfinite(c) ? e - c : kNaN;

    if (w.halfStepping) {
        std::int32_t j = -1;
        for (std::int32_t k = i - 1; k >= 0; --k)
            if (drive[k] == w.foundDb && std::isfinite(loud[k])) {
                j = k;
                break;
            }
        const double slope = j >= 0 ? (loud[i] - loud[j]) / r.halfStepDb : kNaN;
        if (slope >= r.lambda && over > 0) {
            w.overSeen = true;
            w.overLu = over;
            const double first = openBracket(r, w, drive[j], level(j), drive[i], e);
            if (std::isfinite(first))
                return first;
        }
        if (slope >= r.lambda && !(over > 0))
            return finish(w, r, w.foundDb + r.halfStepDb);
        return finish(w, r, w.foundDb);
    }

    if (n == 1)
        return stepUp(r, w, drive[i]);

    const double slope = (loud[i] - loud[i - 1]) / (drive[i] - drive[i - 1]);
    if (!(slope >= r.lambda)) {
        w.foundDb = drive[i - 1];
        if (r.halfStepDb > 0 && r.halfStepDb < r.driveStepDb) {
            w.halfStepping = true;
            return drive[i - 1] + r.halfStepDb;
        }
        return finish(w, r, drive[i - 1]);
    }
    if (over > 0) {
        w.overSeen = true;
        w.overLu = over;
        w.foundDb = drive[i - 1];
        const double first = openBracket(r, w, drive[i - 1], level(i - 1), drive[i], e);
        if (std::isfinite(first))
            return first;
        return finish(w, r, drive[i - 1]);
    }
    return stepUp(r, w, drive[i]);
}

double rule4LimiterNext(const Rule4Rules& r, Rule4LimiterWalk& w, double push, double margin, double reading,
                        bool within, bool& accept, double loud)
{
    accept = false;
    const bool readingOver = reading > r.limiterStatMaxDb;
    if (readingOver)
        w.over = true;
    if (!w.over && !within && !w.retry) {
        w.retry = true;
        return push;
    }
    w.retry = false;
    const bool good = within && !readingOver;
    const auto take = [&] {
        accept = true;
        w.chosenPushDb = push;
        w.chosenMarginLu = margin;
    };

    if (!std::isfinite(w.chosenPushDb)) {
        if (good)
            take();
        if (!std::isfinite(r.limiterPushDb))
            return w.over ? kNaN : push + r.driveStepDb;
        double f = std::isfinite(w.pumpPushDb) ? w.pumpPushDb : r.limiterPushDb;
        w.lostToCeilingDb = 0;
        w.filledDb = 0;
        if (std::isfinite(r.ceilingLufs) && std::isfinite(loud)) {
            const double room = std::max(r.ceilingLufs - loud, 0.0);
            if (f > room) {
                w.lostToCeilingDb = f - room;
                f = room;
            } else if (r.ceilingApproach == Rule4Approach::fill) {
                const double g = std::min(std::isfinite(w.fillPushDb) ? w.fillPushDb : 1.5, room);
                if (g > f) {
                    w.filledDb = g - f;
                    f = g;
                }
            }
        }
        if (!w.over && !within && !accept && !(f > 0) && w.retries < 2) {
            ++w.retries;
            w.retry = true;
            return push;
        }
        return (!w.over && f > 0) ? push + f : kNaN;
    }

    if (std::isfinite(r.limiterPushDb)) {
        if (good)
            take();
        return kNaN;
    }
    if (good) {
        const double slope = (margin - w.chosenMarginLu) / (push - w.chosenPushDb);
        if (!w.halfStepped) {
            if (slope >= r.limiterLambda) {
                take();
                return push + r.driveStepDb;
            }
        } else {
            if (slope >= r.limiterLambda)
                take();
            return kNaN;
        }
    }
    if (!w.halfStepped && r.halfStepDb > 0 && r.halfStepDb < r.driveStepDb) {
        w.halfStepped = true;
        return w.chosenPushDb + r.halfStepDb;
    }
    return kNaN;
}

double rule4CheapPassesExpected(const config::Rule4BarWeights& w, const Rule4Rules& r)
{
    if (std::isfinite(r.driveDb) && !r.saturationOff)
        return 1.0;
    double c = static_cast<double>(std::max(w.saturationPasses, 0));
    if (r.driveStepDb > 0 && std::isfinite(r.driveMaxDb) && r.driveMaxDb >= 0)
        c = std::min(c, std::min(std::floor(r.driveMaxDb / r.driveStepDb), 1000.0) + 2.0);
    return rule4Probes(r) ? c + std::max(w.approachProbes, 0.0) : c;
}

} // namespace korvane::session::detail
