/*
 * Gives access to the rule 4 outcome of a master: the result kept in a finished row, the drive of
 * the running job, and the conversion of a job's landing record into such a result.
 */
#include "core/master/CurveLanding.h"
#include "core/master/MasterJob.h"
#include "core/session/Session.h"
#include "core/session/detail/MasterJobRecord.h"
#include "core/session/detail/results/Rule4ResultOf.h"

#include <cmath>

namespace korvane::session {

const Rule4Result* Session::rule4Result(std::uint64_t row) const
{
    if (!masterRecords_ || row >= masterRowCount_)
        return nullptr;
    return &masterRecords_[row].rule4;
}

std::optional<double> Session::runningRule4Drive() const
{
    if (masterJob_ == 0 || !masterObject_ || !masterObject_->curveLanding)
        return std::nullopt;
    const detail::Rule4Landing& r = masterObject_->curveLanding->rule4;
    // The drive is given out only after the saturation step is done and the value is finite.
    if (!r.on || !r.saturation.done || !std::isfinite(r.record.usedDb))
        return std::nullopt;
    return r.record.usedDb;
}

namespace detail {

Rule4Result rule4ResultOf(const MasterJob& job)
{
    Rule4Result out;
    if (!job.curveLanding || !job.curveLanding->rule4.on)
        return out;
    const Rule4Landing& r = job.curveLanding->rule4;
    const Rule4Record& rec = r.record;
    out.startGainDb = rec.startGainDb;
    out.driveDb = rec.usedDb;
    // An infinite ceiling becomes NaN, so the result has a single mark for no ceiling.
    out.ceilingLufs = std::isfinite(r.rules.ceilingLufs) ? r.rules.ceilingLufs : Rule4Result::kNaN;
    out.fixedDrive = std::isfinite(r.rules.driveDb) && !r.rules.saturationOff;
    // Valid also requires the solver to have landed.
    out.valid = r.saturation.done && std::isfinite(rec.startGainDb) && std::isfinite(rec.usedDb)
                && job.solver.solution.landed;
    return out;
}

} // namespace detail
} // namespace korvane::session
