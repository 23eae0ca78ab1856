#pragma once

#include "core/session/records/Event.h"
#include "core/session/records/measurement/MeasurementResult.h"

#include <cstdint>

namespace korvane::session {
class Session;
}

namespace korvane::session::detail {

/**
    The hooks through which the work that measures and masters moves a session from one stage to
    the next. Every hook first checks that what it reports is still current (the job id, the
    source key, the session's column); a stale or stray report answers false or 0 and changes
    nothing.
*/
class Driver
{
public:
    /** Resumes measurement: a halted session returns to the state it had, halted analyser slots
        become pending, and a new measurement job id is drawn and answered. 0, changing nothing,
        without a source, while a measurement job runs, once measured, when the job ids are
        exhausted or in an unfit floating-point environment. */
    static std::uint32_t continueMeasurement(Session& session);

    /** Takes one analyser's result of measurement job `job` into the session: an owned copy,
        demanded against the budget, replaces the slot's result, the revision steps and one
        analyzer event is emitted. False, changing nothing, for a stale job, the needles
        analyser, a result that is malformed, longer than the source, keyed for another
        measurement or above its analyser's allowance, a slot already ready, a refused demand,
        or an unfit floating-point environment. */
    static bool retain(Session& session, std::uint32_t job, const MeasurementResult& result);

    /** Whether `event` is accepted in the session's current column. */
    static bool allowed(const Session& session, Event event);

    /** The first measurement stage of job `job` over source `sourceKey` has finished: the state
        becomes 2 and the machine values are placed. */
    static bool measured1(Session& session, std::uint32_t job, std::uint64_t sourceKey);

    /** The second measurement stage has finished: the state becomes 3, the measurement job ends
        and every analyser slot that never reported (but the waveform and needles slots) ends
        without a result, reason notImplemented. */
    static bool measured2(Session& session, std::uint32_t job, std::uint64_t sourceKey);

    /** The running master `job` has finished: its row is appended with the job's recipe, its
        note says mastered, and the session is mastering no more. False, changing nothing, for
        another job, an unfit floating-point environment or a column that does not allow it. */
    static bool mastered(Session& session, std::uint32_t job);
};

} // namespace korvane::session::detail
