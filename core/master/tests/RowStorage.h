#pragma once

// The arrays of a master row sized from its plan's counts, as the session gives them to a master
// job, for the master job's tests and bench.
#include "core/master/LateCrest.h"
#include "core/master/MasterJob.h"
#include "core/master/MasterPlan.h"

#include <vector>

namespace korvane::session::detail {

struct RowStorage {
    std::vector<MasterColumn> columns;
    std::vector<WaveSummary> boxes;
    std::vector<double> momentary, shortTerm, work;
    std::vector<MasterSection> sections;
    std::vector<double> crest, crestSource;

    explicit RowStorage(const MasterPlan& plan)
        : columns(plan.waveCells), boxes(plan.waveColumns), momentary(plan.meterBlocks), shortTerm(plan.meterBlocks),
          work(plan.blockSlots), sections(plan.meterBlocks), crest(plan.crestBlocks * kCrestRecordValues),
          crestSource(plan.crestBlocks * 5)
    {
    }

    /** Hands the arrays to a job before it measures. */
    void give(MasterJob& job)
    {
        job.row = {columns, boxes, 0, momentary, shortTerm, 0, 0};
        job.sectionStore = sections;
        job.costWork = work;
        job.crestStore = crest;
        job.crestSourceStore = crestSource;
    }
};

} // namespace korvane::session::detail
