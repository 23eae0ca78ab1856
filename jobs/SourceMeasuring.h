#pragma once

#include "core/session/records/Pcm.h"
#include "core/session/records/Phase.h"
#include "core/session/SourceAnalyserUnits.h"
#include "jobs/UnitCrew.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace korvane::session {
class Session;
}

namespace orvello::vantrel {

/**
    Steps a session that has just loaded its source until the source is measured, as the shared
    measurement of a master's source does: with a spread, the source analysers run as the
    session's work units from the start, beside the first stage that the calling thread steps,
    each on the first thread free for it (the caller's too once the session waits for them),
    with the same results as when the session runs them one after another. The pool's source
    measurement and the mix check both measure through it.
*/
class SourceMeasuring
{
public:
    /** How a measurement ended. */
    enum class End : std::uint8_t {
        measured = 0,  ///< the session's state is 3
        cancelled = 1, ///< `cancel` was raised before the end
        stopped = 2,   ///< the session stopped, or refused a step, before the source was measured
    };

    /** Of a measurement's bar, the share that finding its source's key takes: it reads every
        sample once before the session's load, a few hundredths of the measurement's time. */
    static constexpr double kKeyShare = 0.03;

    /** The key of `pcm`'s samples, as the session would find it at its load, found in bounded
        steps: `progress`, when set, hears the share done (0..1) after each, and a raised `cancel`
        ends it between two with none. The channels must outlive the call. */
    static std::optional<std::uint64_t> keyOf(const korvane::session::Pcm& pcm, const std::atomic<bool>& cancel,
                                              const std::function<void(double)>& progress);

    /** Marks a session, before its load, as one that only measures its source, its analysers
        as work units when `apart`. */
    static void prepare(korvane::session::Session& session, bool apart);

    /** Measures the loaded source of `session` (prepared apart when `spread` is set) on the
        calling thread and the threads `spread` gives; `progress`, when set, is called on this
        thread with each new, higher fraction 0..1. A cancel or a failing unit stops every unit
        at once. */
    static End run(korvane::session::Session& session, const std::atomic<bool>& cancel,
                   const std::function<void(double)>& progress, const UnitCrew::Spread& spread);

    /** The measurement's fraction done after a progress phase of its session in `state` (1:
        the first stage, then the source analysers): the first stage fills its share by the
        frames it has read, the analysers the rest by the core's weighted fraction of their work. */
    static double fractionOf(int state, const korvane::session::Phase& phase);

    /** The measurement's fraction done once the first stage is over, while the source analysers
        run as units, each `unit` fraction 0..1 weighted by its share of the analysers' work: the
        analysers fill what the first stage leaves, as fractionOf counts it. */
    static double fractionOfUnits(const korvane::session::SourceAnalyserUnits& units,
                                  const std::function<double(std::size_t)>& unit);

private:
    /** The share of the bar the first stage fills: it reads the source once, and the analysers
        after it take about six times as long. */
    static constexpr double kFirstStage = 0.15;

    /** The fraction done with the first stage at `first` (0..kFirstStage) and the units at
        `unit` fractions. */
    static double unitsFraction(const korvane::session::SourceAnalyserUnits& units,
                                const std::function<double(std::size_t)>& unit, double first);
    /** Runs every unit to its end on the threads `spread` gives, while this thread steps
        `session` until it waits for them, then on this thread too; false when cancelled, when a
        unit failed or the session stopped before its analysers, after every unit has stopped. */
    static bool runUnits(korvane::session::Session& session, korvane::session::SourceAnalyserUnits& units,
                         const std::atomic<bool>& cancel, const std::function<void(double)>& advance,
                         const UnitCrew::Spread& spread);
};

} // namespace orvello::vantrel
