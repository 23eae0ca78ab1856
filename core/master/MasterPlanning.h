#pragma once

#include "core/master/MasterJob.h"
#include "core/planner/PlanInputs.h"
#include "core/session/Session.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace korvane::session::detail {

/** The planning of one master: the session's state is read through friendship. */
struct MasterPlanning {
    const Session& session;
    const command::Master& master;
    const Project& project;
    const Rules& rules;
    toml::embedded::View engine;
    MasterPlan p{};

    std::uint32_t channels = 0;
    std::uint32_t sourceRate = 0;
    std::uint64_t sourceFrames = 0;
    double ceiling = NAN;
    double margin = NAN;
    std::uint32_t bits = 0;
    bool fromProject = false;
    /** A curve4 master aimed at the rule-4 target the session was asked for. */
    bool rule4Target = false;

    /** The rule-4 job of a curve4 mode (the asked target when there is one, the session's
        loudness ceiling); the session's own rule-4 settings in the other modes. */
    experiment::Rule4 rule4Job(LoudnessMode mode, std::optional<SaturationType> type = std::nullopt) const;

    /** The planner's inputs as the session gathers them, its needles measurement included. */
    PlanInputs planInputs() const { return session.planInputs(project); }

    std::uint8_t run();
    void vinylCheck(const TargetRules& row);

    /** The session's source as a job reads it. */
    static MasterSource source(const Session& s)
    {
        MasterSource m;
        m.samples = s.sourceChannels_;
        m.channels = s.source_.channels;
        m.rate = s.source_.rate;
        m.frames = s.source_.frames;
        m.results = s.results_.data();
        m.resultCount = s.results_.size();
        m.masterRows = s.masterRowCount_;
        return m;
    }
    void deliveryDecision();
    std::uint8_t chainVariants();
    std::uint8_t asIsStorage();
    std::uint8_t masteredCounts();
    std::uint8_t masteredStorage();
    std::uint8_t curvePreparation(double target, double referenceGain);
};

} // namespace korvane::session::detail
