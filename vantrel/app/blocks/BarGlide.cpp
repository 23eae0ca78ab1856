#include "vantrel/app/blocks/BarGlide.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace
{
constexpr double kMaxSpeed = 0.5;        // of the bar per second
constexpr double kSecondsPerSecond = 0.0875; // a job's expected time per second of audio
constexpr double kLead = 0.02;           // how far the bar may run ahead of a report
constexpr double kNeverFull = 0.999;
constexpr double kLongestTick = 0.1;     // s: a longer pause counts as this
constexpr double kApproach = 0.2;        // s: time constant of the approach
} // namespace

void BarGlide::start(unsigned long long jobId, double trackSeconds, double now)
{
    job = jobId;
    started = true;
    shown = reported = anchorShare = 0;
    reportedAt = tickedAt = anchorAt = now;
    speed = trackSeconds > 0 ? std::min(1.0 / (kSecondsPerSecond * trackSeconds), kMaxSpeed) : kMaxSpeed;
}

void BarGlide::report(double share, double now)
{
    if (!started || !std::isfinite(now))
        return;
    double const s = std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0);
    if (!(s > reported))
        return;
    reported = s;
    reportedAt = now;
    double const dt = now - anchorAt;
    if (!(dt >= 0.1))
        return;
    double const measured = (s - anchorShare) / dt;
    speed = std::clamp(speed + (1.0 - std::exp(-dt)) * (measured - speed), 0.0, kMaxSpeed);
    anchorShare = s;
    anchorAt = now;
}

void BarGlide::tick(double now, bool finished)
{
    if (!started || !std::isfinite(now))
        return;
    double const dt = std::clamp(now - tickedAt, 0.0, kLongestTick);
    tickedAt = std::max(now, tickedAt);
    if (!(dt > 0))
        return;
    if (finished)
    {
        reported = 1;
        shown = std::min(1.0, shown + dt / kLongestTick);
        return;
    }
    double const estimate = reported + speed * std::clamp(now - reportedAt, 0.0, 1.0);
    double const goal = std::min({estimate, reported + kLead, kNeverFull});
    double const g = shown + (1.0 - std::exp(-dt / kApproach)) * (goal - shown);
    if (g < shown)
        return;
    shown = std::min(g, shown + kMaxSpeed * dt);
}

} // namespace orvello::vantrel
