#pragma once

#include <functional>
#include <memory>

namespace orvello::vantrel
{

/**
    Runs the desk's file work (copying sources, writing and placing masters, measuring written
    files) on two threads away from the message thread. Jobs start in the order they were queued;
    up to two run at once. A running job is never interrupted: when its owner gives up waiting
    for it, the threads outlive the owner and end once the job has run to its end.

    addJob, settle and the destructor are called from one thread (the message thread).
*/
class IoJobs
{
public:
    /** How jobs run. */
    enum class Mode
    {
        threadPool = 0 ///< on a pool of two threads
    };

    /** The mode for this platform: always the thread pool. */
    static Mode platform();

    /** Starts the two threads. */
    explicit IoJobs(Mode mode);

    /** Drops the jobs not yet started and waits up to 10000 ms for the running ones. */
    ~IoJobs();

    IoJobs(const IoJobs&) = delete;
    IoJobs& operator=(const IoJobs&) = delete;

    /** Queues the function as one job; it is destroyed once it has run or been dropped. A job
        that throws is reported in the log and ends there. */
    void addJob(std::function<void()> job);

    /** Drops every job not yet started (destroyed unrun), then waits up to ms milliseconds for
        the running ones to end, without asking them to stop. True when no job is left. */
    bool settle(int ms);

private:
    struct Pool;
    std::shared_ptr<Pool> pool;
};

} // namespace orvello::vantrel
