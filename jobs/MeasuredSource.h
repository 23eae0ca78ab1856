#pragma once

#include "core/session/records/SourceAnalysis.h"
#include "jobs/MasterRecords.h"
#include "jobs/UnitCrew.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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

    /** Not done, no progress, no analysis yet. Without `withWaveform` the analysis leaves out
        the waveform index, which no master reads, only a display or a kept measurement. */
    explicit MeasuredSource(std::shared_ptr<const SourceAudio> source, bool withWaveform = true);

    MeasuredSource(const MeasuredSource&) = delete;
    MeasuredSource& operator=(const MeasuredSource&) = delete;

    /** What is measured. */
    const std::shared_ptr<const SourceAudio>& source() const { return source_; }

    /** Hands a task to another thread to run beside the caller (the pool's workers). A task may
        run late or never: the measurement does the work of every task that has not started. */
    using Spread = UnitCrew::Spread;

    /** Measures the source on the calling thread in a session that lives only for this call,
        then finishes with the analysis, or with none when the session cannot be made, refuses
        the source, is cancelled or stops before the source is measured. `progress`, when set,
        is called on this thread with each new fraction 0..1. With `spread` set, the source
        analysers run as the session's work units from the start, beside the first stage that
        this thread steps, each on the first thread free for it (this one included once the
        session waits for them), with the same analysis as when the session runs them one after
        another; a cancel or a failing unit stops every unit at once and the measurement ends
        without an analysis. Never throws for a refused source. */
    void measure(const std::atomic<bool>& cancel, const std::function<void(double)>& progress,
                 const Spread& spread = {});

    /** Stores `analysis` (empty: the measurement failed or was cancelled), marks the measurement
        done and wakes every waiter. Only the first call counts. */
    void finish(Analysis analysis);

    /** Blocks until the measurement is done or `cancel` is raised, looking at both at least
        every 50 ms; answers the analysis (possibly empty), or an empty pointer when cancelled.
        On a pool worker the wait does the pool's lent units meanwhile (WorkerLoan::Help),
        leaving each between two steps once the measurement is done or `cancel` is raised.
        `progress`, when set, is called on the caller's thread, without the lock held, with the
        current fraction once before the first wait and then after each wait. */
    Analysis await(const std::atomic<bool>& cancel, const std::function<void(double)>& progress);

    /** The latest progress of the measurement, 0..1. */
    double fraction() const { return fraction_.load(); }

    /** Whether the measurement has ended, with or without an analysis. */
    bool done() const;

    /** The source's key as the core finds it, once the measurement has found it: a master's
        session of this source takes it rather than reading the whole source again for it. */
    std::optional<std::uint64_t> sourceKey() const;

private:
    /** Raises the fraction to `value` unless it is higher already, and tells `progress`. */
    void advance(double value, const std::function<void(double)>& progress);

    const std::shared_ptr<const SourceAudio> source_;
    const bool withWaveform_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool done_ = false;
    /** done_, for a helping wait to look at between the steps of another's unit. */
    std::atomic<bool> ended_{false};
    std::atomic<double> fraction_{0.0};
    Analysis analysis_;
    std::optional<std::uint64_t> key_;
};

} // namespace orvello::vantrel
