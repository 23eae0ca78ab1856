#pragma once

#include "core/session/records/master/ProbeMemo.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace orvello::vantrel {

/**
    The saturation probes of one damage stop, shared by its tries: the tries differ only in the
    loudness ceiling that the probes' figures are compared with, so a try that walks through a
    drive an earlier try (or one made beside it) already probed takes that probe's figures instead
    of rendering it again. It holds figures only, a few dozen bytes a probe, and never waits: a
    try that does not find its probe renders it itself, and the first figures kept for a probe
    stay (every try measures the same bits).

    Shared by the stop's tries on any threads; every member is guarded.
*/
class StopProbes final : public korvane::session::ProbeMemo
{
public:
    /** Probes it keeps at most: the tries a stop makes at most, each walking at most 128. */
    static constexpr std::size_t kMost = 5 * 128;

    bool find(const korvane::session::ProbeKey& key, korvane::session::ProbeFigures& figures) override;
    void keep(const korvane::session::ProbeKey& key, const korvane::session::ProbeFigures& figures) override;

    /** The probes found here, and those kept. */
    std::int64_t found() const;
    std::int64_t kept() const;

private:
    mutable std::mutex mutex;
    std::vector<std::pair<korvane::session::ProbeKey, korvane::session::ProbeFigures>> probes;
    std::int64_t finds = 0;
};

} // namespace orvello::vantrel
