/*
 * Four thread-local slots hold what the current thread may use, and each scope object swaps a new
 * value in on construction and puts the earlier one back on destruction. Nested scopes must
 * therefore end in reverse order, on the thread that opened them.
 */
#include "jobs/WorkerLoan.h"

#include <utility>

namespace orvello::vantrel {

namespace {

thread_local WorkerLoan::Spread loan;
thread_local WorkerLoan::Help help;
// Borrowed from whoever opened the Leave scope: only the address is kept, so that function must
// outlive the scope.
thread_local const std::function<bool()>* leave = nullptr;
thread_local std::function<void()> yieldHere;

} // namespace

const WorkerLoan::Spread& WorkerLoan::ofThisThread()
{
    return loan;
}

const WorkerLoan::Help& WorkerLoan::helpOfThisThread()
{
    return help;
}

bool WorkerLoan::leaving()
{
    return leave != nullptr && (*leave)();
}

void WorkerLoan::pause()
{
    if (yieldHere)
        yieldHere();
}

WorkerLoan::Yield::Yield(std::function<void()> yield) : earlier(std::exchange(yieldHere, std::move(yield))) {}

WorkerLoan::Yield::~Yield()
{
    yieldHere = std::move(earlier);
}

WorkerLoan::Scope::Scope(Spread spread, Help help_)
    : earlier(std::exchange(loan, std::move(spread))), earlierHelp(std::exchange(help, std::move(help_)))
{
}

WorkerLoan::Scope::~Scope()
{
    loan = std::move(earlier);
    help = std::move(earlierHelp);
}

WorkerLoan::Leave::Leave(const std::function<bool()>& leave_) : earlier(std::exchange(leave, &leave_)) {}

WorkerLoan::Leave::~Leave()
{
    leave = earlier;
}

} // namespace orvello::vantrel
