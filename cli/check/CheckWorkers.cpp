/*
 * Starts a thread pool on the first request and answers each later one with the same stored loan.
 */
#include "cli/check/CheckWorkers.h"

#include "jobs/MasterPool.h"

namespace orvello::cli::check {

CheckWorkers::CheckWorkers(int workers) : workers_(workers) {}

CheckWorkers::~CheckWorkers() = default;

vantrel::UnitCrew::Spread CheckWorkers::spread()
{
    if (!tried_)
    {
        // Set before the attempt, so a failed start is not retried.
        tried_ = true;
        try
        {
            pool_ = std::make_unique<vantrel::MasterPool>(workers_);
            loan_ = pool_->lend();
        }
        catch (...)
        {
            pool_.reset();
        }
    }
    return loan_;
}

} // namespace orvello::cli::check
