#pragma once

#include "core/session/records/Phase.h"
#include "core/session/records/SourceAnalysis.h"
#include "jobs/MasterRecords.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace orvello::vantrel {

/**
    One measurement of a decoded source, made once in a core session of its own and shared by
    every master job of that source, so that no master session measures the source again.

    Shared through a std::shared_ptr by the pool, which runs measure() on one worker, and by the
    jobs of the source, which call await() from their own threads, any number at a time. It goes
    from not done to done exactly once; the analysis, once stored, is read-only and outlives every
    session that adopts it as long as one holder keeps it.
*/
class MeasuredSource
{
public:
    using Analysis = std::shared_ptr<const korvane::session::SourceAnalysis>;

    /** Not done, no progress, no analysis yet. */
    explicit MeasuredSource(std::shared_ptr<const SourceAudio> source);

    MeasuredSource(const MeasuredSource&) = delete;
    MeasuredSource& operator=(const MeasuredSource&) = delete;

    /** What is measured. */
    const std::shared_ptr<const SourceAudio>& source() const { return source_; }

    /** Measures the source on the calling thread in a session that lives only for this call,
        then finishes with the analysis, or with none when the session cannot be made, refuses
        the source, is cancelled or stops before the source is measured. `progress`, when set,
        is called on this thread with each new fraction 0..1. Never throws for a refused source. */
    void measure(const std::atomic<bool>& cancel, const std::function<void(double)>& progress);

    /** Stores `analysis` (empty: the measurement failed or was cancelled), marks the measurement
        done and wakes every waiter. Only the first call counts. */
    void finish(Analysis analysis);

    /** Blocks until the measurement is done or `cancel` is raised, looking at both at least
        every 50 ms; answers the analysis (possibly empty), or an empty pointer when cancelled.
        `progress`, when set, is called on the caller's thread, without the lock held, with the
        current fraction once before the first wait and then after each wait. */
    Analysis await(const std::atomic<bool>& cancel, const std::function<void(double)>& progress);

    /** The latest progress of the measurement, 0..1. */
    double fraction() const { return fraction_.load(); }

    /** The measurement's fraction done after a progress phase of its session in `state` (1:
        the first stage, then the source analysers): the first stage fills its share by the
        frames it has read, the analysers the rest by the core's weighted fraction of their work. */
    static double fractionOf(int state, const korvane::session::Phase& phase);

    /** Whether the measurement has ended, with or without an analysis. */
    bool done() const;

private:
    const std::shared_ptr<const SourceAudio> source_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool done_ = false;
    std::atomic<double> fraction_{0.0};
    Analysis analysis_;
};

} // namespace orvello::vantrel
