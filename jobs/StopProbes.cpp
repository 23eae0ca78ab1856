/*
 * Keeps probe figures in a flat list under one mutex, searched linearly by key; its size is
 * capped, and entries are neither replaced nor removed.
 */
#include "jobs/StopProbes.h"

#include <algorithm>
#include <new>

namespace orvello::vantrel {

bool StopProbes::find(const korvane::session::ProbeKey& key, korvane::session::ProbeFigures& figures)
{
    const std::lock_guard lock(mutex);
    const auto at = std::find_if(probes.begin(), probes.end(), [&key](const auto& p) { return p.first == key; });
    if (at == probes.end())
        return false;
    // Copied out while the lock is held, because another thread's keep may reallocate the list and
    // invalidate `at`; a miss leaves `figures` untouched.
    figures = at->second;
    ++finds;
    return true;
}

void StopProbes::keep(const korvane::session::ProbeKey& key, const korvane::session::ProbeFigures& figures)
{
    const std::lock_guard lock(mutex);
    // Checked under the same lock as the insertion, so two tries cannot both add one key; with 640
    // kept, a new probe is dropped.
    if (probes.size() >= kMost
        || std::any_of(probes.begin(), probes.end(), [&key](const auto& p) { return p.first == key; }))
        return;
    try {
        probes.emplace_back(key, figures);
    } catch (const std::bad_alloc&) {
        // A probe not kept is rendered again by the next try that needs it.
    }
}

std::int64_t StopProbes::found() const
{
    const std::lock_guard lock(mutex);
    return finds;
}

std::int64_t StopProbes::kept() const
{
    const std::lock_guard lock(mutex);
    return static_cast<std::int64_t>(probes.size());
}

} // namespace orvello::vantrel
