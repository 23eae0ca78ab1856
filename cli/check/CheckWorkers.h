#pragma once

#include "jobs/UnitCrew.h"

#include <memory>

namespace orvello::vantrel {
class MasterPool;
}

namespace orvello::cli::check {

/**
    The workers that a run of checks lends the analysers of each mix held whole: a master pool
    made for the first such check and kept for the checks after it, so that a run whose files are
    all read in passes starts no threads. Used on one thread.
*/
class CheckWorkers
{
public:
    /** A pool of `workers` threads once made (0: one fewer than the usable processors). */
    explicit CheckWorkers(int workers = 0);
    ~CheckWorkers();
    CheckWorkers(const CheckWorkers&) = delete;
    CheckWorkers& operator=(const CheckWorkers&) = delete;

    /** The loan of the pool's workers, the pool made now if need be; empty when it cannot be
        made (its threads cannot be started), and then the checks run on their own thread. */
    vantrel::UnitCrew::Spread spread();

private:
    const int workers_;
    bool tried_ = false;
    std::unique_ptr<vantrel::MasterPool> pool_;
    vantrel::UnitCrew::Spread loan_;
};

} // namespace orvello::cli::check
