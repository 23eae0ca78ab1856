#pragma once

#include "core/session/records/Command.h"
#include "core/session/records/Observation.h"
#include "jobs/MasterRecords.h"
#include "jobs/UnitCrew.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvello::vantrel {

/** One labelled number of a finding. The unit "share" marks a fraction 0..1, "of full scale" a
    fraction of digital full scale. */
struct ObservationNumber
{
    std::string name;
    std::string unit;
    double value = 0.0;
};

/** One observation kind of a mix check. */
struct MixFinding
{
    enum class Status : std::uint8_t { found = 0, notFound = 1, notMeasured = 2 };

    std::string kind;
    std::string name;
    Status status = Status::notMeasured;
    std::string style;
    std::string words;
    std::string reason;
    double confidence = 0.0;
    double severity = 0.0;
    std::string handledBy;
    bool handled = false;
    std::vector<ObservationNumber> numbers;
    std::vector<double> places;
};

/** What the engine finds in a mix: seventeen findings in kind order, or a failure and none. */
struct MixCheck
{
    std::vector<MixFinding> findings;
    std::string failure;
};

/** The failure of a check whose source the engine could not measure to its end. */
inline constexpr const char* kStoppedEarly = "the measurement stopped before its end";

/** The finding of one observation as the check tells it. */
MixFinding mixFinding(korvane::session::ObservationKind kind, const korvane::session::Observation& observation);

/** Lends the source to a session made for this call only, which reads its channels in place,
    steps it until the source is measured and reads its seventeen observations. `cancel` is read
    before every step; `progress`, when set, gets a rising fraction ending with 1.0 on the calling
    thread. With `spread` set the source analysers run as work units on the threads it gives
    (the pool's lent workers) beside this one, as a master's source measurement runs them, with
    the same findings. */
MixCheck checkMix(const SourceAudio& source, const std::atomic<bool>& cancel, const std::function<void(double)>& progress,
                  const UnitCrew::Spread& spread = {});

/** The same check of the source that `load` hands over, held or fed: a check of a fed source
    reads it in passes and holds none of it, its analysers one after another on this thread. */
MixCheck checkMix(const korvane::session::command::Load& load, const std::atomic<bool>& cancel,
                  const std::function<void(double)>& progress, const UnitCrew::Spread& spread = {});

} // namespace orvello::vantrel
