#pragma once

// Makes each allocation of a job's begin fail in turn and expects the begin to answer false.
#include "core/master/MasterJob.h"
#include "core/master/tests/FailingAllocator.h"
#include "core/session/Session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace korvane::session::detail {

/** Begins a job of `plan` once to count its allocations, then once per allocation with that one
    made to fail: every begin that met its failure answers false (and does not throw). */
inline void expectBeginRefusesEachFailedAllocation(const Session& session, const MasterPlan& plan)
{
    const std::uint64_t before = tests::threadAllocations();
    {
        MasterJob job;
        ASSERT_TRUE(job.begin(session, plan));
    }
    const std::uint64_t made = tests::threadAllocations() - before;
    ASSERT_GT(made, 0u);
    for (std::uint64_t nth = 1; nth <= made; ++nth) {
        auto job = std::make_unique<MasterJob>();
        tests::failAllocation(nth);
        const bool begun = job->begin(session, plan);
        const bool failed = tests::allocationFailed();
        tests::failAllocation(0);
        if (failed)
            EXPECT_FALSE(begun) << "allocation " << nth << " of " << made;
    }
}

} // namespace korvane::session::detail
