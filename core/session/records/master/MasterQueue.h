#pragma once

#include "core/session/records/Command.h"
#include "core/session/records/Project.h"

#include <cstdint>

namespace korvane::session {

/** What became of a master job id the client was given. 2, 3 and 4 are finished. */
enum class MasterJobState : std::uint8_t {
    queued = 0,
    running = 1,
    mastered = 2,
    /** Dropped while rendering, or a queued master refused when promoted. */
    failed = 3,
    cancelled = 4,
};

/** A Master command waiting for the running master, the measurement or the pending audio. */
struct QueuedMaster
{
    /** The job id the client was answered with. */
    std::uint32_t job = 0;
    /** The command with its source key and revision cleared: its checks were made at admission. */
    command::Master master{};
    /** The project as it stood at admission. */
    Project project{};
    /** The project's device settings came from an imported project at admission. */
    bool imported = false;
};

/** One master job id's fate; `place` is filled in by the view, the session stores 0. */
struct MasterJobNote
{
    std::uint32_t job = 0;
    MasterJobState state = MasterJobState::queued;
    std::uint32_t place = 0;
};

} // namespace korvane::session
