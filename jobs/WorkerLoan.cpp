#include "jobs/WorkerLoan.h"

#include <utility>

namespace orvello::vantrel {

namespace {

thread_local WorkerLoan::Spread loan;

} // namespace

const WorkerLoan::Spread& WorkerLoan::ofThisThread()
{
    return loan;
}

WorkerLoan::Scope::Scope(Spread spread) : earlier(std::exchange(loan, std::move(spread))) {}

WorkerLoan::Scope::~Scope()
{
    loan = std::move(earlier);
}

} // namespace orvello::vantrel
