#pragma once

#include "core/session/records/Phase.h"
#include "jobs/MasterRecords.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace orvello::vantrel {

/**
    Turns a master job's core progress phases into one MasterProgress: an overall bar that only
    rises and is exactly 1 only once the master is handed over, the current step, pass and
    stage. Tells the observer at every change of stage, pass or step, and otherwise at most every
    40 ms. Used on its job's thread only.
*/
class ProgressMeter
{
public:
    /** Which kind of session work a phase belongs to. */
    enum class Work : std::uint8_t { sourceWork = 0, renderWork = 1, impactWork = 2, gradingWork = 3 };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /** passes: the target's expected passes (ignored for a rule-4 target); a test may give a clock. */
    ProgressMeter(MasterObserver& observer, int passes, bool rule4, Clock clock = {});

    /** Folds one core phase in and publishes when due. */
    void phase(Work work, const korvane::session::Phase& phase);
    /** The shared source measurement's progress while the job waits for it. */
    void measuring(double fraction);
    /** The render has ended and its audio was taken. */
    void rendered();
    /** The master is about to be handed to the observer: the bar becomes 1, once. */
    void handedOver();
    /** Sets the stage. */
    void stage(Stage stage);

    const MasterProgress& record() const { return progress; }
    const std::array<double, 3>& shares() const { return weights; }

private:
    void reach(double x);
    void publish();
    bool due() const;

    MasterObserver& observer;
    std::array<double, 3> weights;
    bool rule4;
    bool measureSeen = false;
    MasterProgress progress;
    Clock clock;
    std::chrono::steady_clock::time_point lastPublish{};
};

/** "Measuring the source", "Pass 3", "Gentler: try 2 · Rendering" ...; empty for stage 0 without a try. */
std::string englishStage(const MasterProgress& progress);

} // namespace orvello::vantrel
