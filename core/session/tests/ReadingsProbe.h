#pragma once

#include "core/session/Session.h"

#include <vector>

namespace korvane::session::detail {

// Reads the first measurement stage's results and state, and steps it with a fresh event list
// per call as the session's step does.
struct ReadingsProbe
{
    static const MeasurementResult& result(const Session& s, Analyzer a) { return s.results_[static_cast<std::size_t>(a)]; }
    static const ReadingsState* readings(const Session& s) { return s.readings_.get(); }
    static const MeasurementWorkspace* workspace(const Session& s) { return s.workspace_.get(); }
    static std::uint32_t measurementStage(const Session& s) { return s.measurementStage_; }
    static Phase phase(const Session& s) { return s.measurementPhase_; }

    static void dropJob(Session& s, std::uint32_t job) { s.dropJob(job); }
    static std::uint8_t haltedFrom(const Session& s) { return s.haltedFrom_; }

    static std::vector<Notification> step(Session& s)
    {
        s.events_.clear();
        s.stepMeasurements();
        const auto e = s.events();
        return {e.begin(), e.end()};
    }
};

} // namespace korvane::session::detail
