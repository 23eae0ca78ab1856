#pragma once

#include "core/session/records/measurement/MeasurementQuery.h"
#include "targets/GainTrace.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvello::vantrel {

/** Reads a finished master's gain-reduction traces out of the session that made it. */
class GainTraces
{
public:
    /** Answers one query the way the master's session does. */
    using Ask = std::function<korvane::session::QueryResult(const korvane::session::MeasurementQuery&)>;

    /** The glue, saturation, limiter and cut-peaks traces of master `masterId` (its row's
        `stamp`), at most 1000 points each, every point the deepest reduction it covers as a
        negative dB figure. A trace the session does not give is left out. `rate` stands in
        when the session names no rate of its own. */
    static std::vector<GainTrace> read(const Ask& ask, std::uint64_t stamp, std::uint32_t masterId,
                                       std::uint64_t frames, std::uint32_t rate);

    /** The same over anything with a `query(MeasurementQuery const&)` answering a QueryResult,
        the core's Session among them. */
    template <typename Session>
        requires requires(Session& s, const korvane::session::MeasurementQuery& q) {
            { s.query(q) } -> std::same_as<korvane::session::QueryResult>;
        }
    static std::vector<GainTrace> read(Session& session, std::uint64_t stamp, std::uint32_t masterId,
                                       std::uint64_t frames, std::uint32_t rate)
    {
        return read(Ask([&session](const korvane::session::MeasurementQuery& q) { return session.query(q); }),
                    stamp, masterId, frames, rate);
    }
};

} // namespace orvello::vantrel
