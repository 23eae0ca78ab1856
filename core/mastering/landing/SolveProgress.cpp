/*
 * Counts finished work units and tells the hook the fraction done; a false answer latches
 * `stopped`, after which both counters answer false without calling it again.
 */
#include "core/mastering/landing/SolveProgress.h"

namespace korvane::mastering {

namespace {

bool report(SolveProgress& p)
{
    p.phase.fraction = p.total > 0 ? static_cast<double>(p.done) / static_cast<double>(p.total) : 0.0;
    const bool go = p.hook(p.user, p.phase);
    p.stopped = !go;
    return go;
}

} // namespace

bool SolveProgress::advance(std::int64_t n)
{
    done += n;
    if (hook == nullptr)
        return !stopped;
    if (stopped)
        return false;
    // With step 100 and a larger total, two advances of 60 report once, at 120.
    if (done - reported < step || done >= total)
        return true;
    reported = done;
    return report(*this);
}

bool SolveProgress::tick()
{
    if (done >= total)
        return !stopped;
    done += 1;
    reported = done;
    if (stopped)
        return false;
    if (hook == nullptr)
        return true;
    return report(*this);
}

} // namespace korvane::mastering
