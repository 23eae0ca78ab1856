#pragma once

#include <cstdint>

namespace orvello::vantrel
{

/** Turns a job's uneven progress reports into a bar that moves smoothly: it estimates the job's
    speed, creeps a little ahead of the last report, never falls, and fills once the job is done.
    Times are seconds on a monotonic clock. No allocation. */
struct BarGlide
{
    std::uint64_t job = 0;  ///< the job followed
    bool started = false;   ///< every operation does nothing until start
    double shown = 0;       ///< the value painted, 0..1
    double reported = 0;    ///< the latest reported share, 0..1
    double speed = 0;       ///< estimated progress per second, 0..0.5
    double reportedAt = 0;  ///< time of the latest report that raised `reported`
    double tickedAt = 0;    ///< time of the latest tick
    double anchorShare = 0; ///< share at the latest speed estimate
    double anchorAt = 0;    ///< time of the latest speed estimate

    /** Follows `job` from 0; the first speed guess comes from the track's length (0 = unknown). */
    void start(unsigned long long jobId, double trackSeconds, double now);
    /** A measured share of the job. */
    void report(double share, double now);
    /** Moves `shown` on; `finished` runs it to full within a tenth of a second of ticks. */
    void tick(double now, bool finished);
};

} // namespace orvello::vantrel
