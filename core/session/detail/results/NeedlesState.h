#pragma once

#include "core/analysis/PeakExcursions.h"
#include "core/session/records/Checked.h"
#include "core/session/detail/results/NeedlesResult.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace korvane::session::detail {

/** The session's needles job: the analysis while it runs, the result that outlives it, what the
    job was asked for (source, need, threshold and the analysis key), and its storage demand. */
struct NeedlesState
{
    std::unique_ptr<analysis::PeakExcursions> analysis;
    std::unique_ptr<NeedlesResult> result;
    /** The source key the job was requested for. */
    std::uint64_t sourceKey = 0;
    /** The key of the requested analysis, also the slot result's key. */
    std::uint64_t key = 0;
    double needDb = 0.0;
    bool hasNeed = false;
    double thresholdDbTp = 0.0;
    bool thresholdKnown = false;
    /** The storage the request priced, demanded at the job's first step. */
    Checked demand;
    /** When the needles run in units: the stretches of a round, measured apart (a unit each)
        and taken in source order when the round closes. Empty when the job feeds itself. */
    std::vector<analysis::ExcursionStretch> stretches;
    /** The stretches of the open round; 0 when none is open. */
    std::int32_t round = 0;

    /** Frees the stretches and closes the round. */
    void dropStretches()
    {
        std::vector<analysis::ExcursionStretch>().swap(stretches);
        round = 0;
    }
};

} // namespace korvane::session::detail
