#include "cli/MemoryAccount.h"

#include <algorithm>

namespace orvello::cli {

MemoryAccount::MemoryAccount(std::optional<double> budget) : budget(budget) {}

bool MemoryAccount::fits(double estimate) const
{
    const std::lock_guard lock(mutex);
    return !budget || total <= 0 || total + estimate <= *budget;
}

void MemoryAccount::hold(const void* key, double estimate, double withAhead)
{
    const std::lock_guard lock(mutex);
    Counted& counted = sources[key];
    const bool ahead = counted.ahead;
    total -= ahead ? counted.withAhead : counted.estimate;
    counted = Counted{estimate, std::max(withAhead, estimate), ahead, counted.more};
    total += ahead ? counted.withAhead : counted.estimate;
}

bool MemoryAccount::holdAhead(const void* key)
{
    const std::lock_guard lock(mutex);
    const auto found = sources.find(key);
    if (found == sources.end())
        return false;
    Counted& counted = found->second;
    if (counted.ahead)
        return true;
    const double raised = total - counted.estimate + counted.withAhead;
    if (budget && raised > *budget)
        return false;
    counted.ahead = true;
    total = raised;
    return true;
}

bool MemoryAccount::holdMore(const void* key, double bytes)
{
    return add(key, bytes, true);
}

void MemoryAccount::raise(const void* key, double bytes)
{
    add(key, bytes, false);
}

bool MemoryAccount::add(const void* key, double bytes, bool withinBudget)
{
    const std::lock_guard lock(mutex);
    const auto found = sources.find(key);
    if (found == sources.end())
        return false;
    const double more = std::max(bytes, 0.0);
    if (withinBudget && budget && total + more > *budget)
        return false;
    found->second.more += more;
    total += more;
    return true;
}

void MemoryAccount::letGo(const void* key)
{
    const std::lock_guard lock(mutex);
    const auto found = sources.find(key);
    if (found == sources.end())
        return;
    total -= (found->second.ahead ? found->second.withAhead : found->second.estimate) + found->second.more;
    sources.erase(found);
    if (sources.empty())
        total = 0;
}

double MemoryAccount::held() const
{
    const std::lock_guard lock(mutex);
    return total;
}

} // namespace orvello::cli
