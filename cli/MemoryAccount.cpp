/*
 * Keeps a running total of the bytes counted for the sources now held, each found by its key.
 * Every change to an entry takes its old count out of the total and puts the new one in, under one
 * mutex, so the total matches the entries. hold must come first for a key: the raises do nothing
 * for an unknown one, and letGo drops the entry with all its raises.
 */
#include "cli/MemoryAccount.h"

#include "cli/MemoryBudget.h"

#include <algorithm>

namespace orvello::cli {

MemoryAccount::MemoryAccount(std::optional<double> budget) : budget(budget) {}

bool MemoryAccount::fits(double estimate) const
{
    const std::lock_guard lock(mutex);
    return !budget || total <= 0 || total + estimate <= *budget;
}

double MemoryAccount::countOf(const Counted& counted)
{
    // The search figure is a floor, not an addition: with 2 GB estimated, 3 GB searched and 1 GB
    // more, the count is 4 GB.
    return std::max(counted.ahead ? counted.withAhead : counted.estimate, counted.searched) + counted.more;
}

void MemoryAccount::hold(const void* key, double estimate, double withAhead)
{
    const std::lock_guard lock(mutex);
    // A new key starts as an entry that counts 0, so the subtraction below also holds for a first
    // call.
    Counted& counted = sources[key];
    total -= countOf(counted);
    counted.estimate = estimate;
    counted.withAhead = std::max(withAhead, estimate);
    total += countOf(counted);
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
    Counted raised = counted;
    raised.ahead = true;
    // Swaps this source's old count for the raised one: with 6 GB in total, 2 GB of it this
    // source's, a raise to 3 GB needs a budget of 7 GB.
    const double with = total - countOf(counted) + countOf(raised);
    if (budget && with > *budget)
        return false;
    counted = raised;
    total = with;
    return true;
}

bool MemoryAccount::holdMore(const void* key, double bytes)
{
    const std::lock_guard lock(mutex);
    const auto found = sources.find(key);
    if (found == sources.end())
        return false;
    const double more = std::max(bytes, 0.0);
    if (budget && total + more > *budget)
        return false;
    found->second.more += more;
    total += more;
    return true;
}

void MemoryAccount::searches(const void* key, double decoded)
{
    const std::lock_guard lock(mutex);
    const auto found = sources.find(key);
    if (found == sources.end())
        return;
    Counted& counted = found->second;
    total -= countOf(counted);
    ++counted.searching;
    counted.searched = MemoryBudget::searchingBytes(decoded, counted.searching);
    total += countOf(counted);
}

bool MemoryAccount::keeps(const void* key, double decoded)
{
    // Takes no lock here, since holdMore locks the same non-recursive mutex.
    return holdMore(key, MemoryBudget::keepingBytes(decoded));
}

void MemoryAccount::letGo(const void* key)
{
    const std::lock_guard lock(mutex);
    const auto found = sources.find(key);
    if (found == sources.end())
        return;
    total -= countOf(found->second);
    sources.erase(found);
    // Clears what rounding may leave behind, as fits lets any source start only at a total of 0 or
    // less.
    if (sources.empty())
        total = 0;
}

double MemoryAccount::held() const
{
    const std::lock_guard lock(mutex);
    return total;
}

} // namespace orvello::cli
