#pragma once

#include "core/planner/PlanInputs.h"
#include "core/planner/PlanView.h"
#include "core/session/records/Observation.h"
#include "core/session/records/Project.h"
#include "core/session/records/Version.h"

#include <cstdint>
#include <optional>

namespace korvane::session::detail {

/** What the session tells the replan beyond the plan inputs and the project. */
struct ReplanSession {
    /** The loaded source's key and its measurement plan's key. */
    std::uint64_t sourceKey = 0;
    std::uint64_t measurementKey = 0;
    /** The configuration's full version word and the session interface's version. */
    std::uint64_t configVersions = 0;
    Version version{};
    /** The first measurement stage ended with the machine values placed. */
    bool placed = false;
    /** The source measurement has passed its loudness stage. */
    bool loudnessPassed = false;
    bool mandatoryReady = false;
    /** The project came from an imported project file. */
    bool imported = false;
    /** The needles job's progress, 0..1, when the session has a needles job. */
    std::optional<double> needlesProgress;
    /** The tempo stage's frames done over the source's frames, while the measurement job is in
        its tempo stage. */
    std::optional<double> tempoProgress;
};

/** What the replan keeps between calls: the view, the machine's glue finding, the count of
    rebuilds and the source observations. */
struct PlanMemory {
    PlanView view{};
    GlueFinding machineGlue{};
    std::uint64_t planCount = 0;
    Observations observations{};
};

/** The fingerprint of everything the plan depends on; the loudness-mode edit and the source's
    bits do not enter it. */
std::uint64_t planKey(const ReplanSession& session, const PlanInputs& inputs, const Project& project);

/** Brings the plan up to date: rebuilds the view, its findings, waits and sentences and the
    observations when the fingerprint changed (or on the first plan), and in every case renews
    the imported flag, the progress and the waiting sentence. */
void replan(PlanMemory& memory, const ReplanSession& session, const PlanInputs& inputs, const Project& project);

} // namespace korvane::session::detail
