#pragma once

#include "core/session/records/Phase.h"

#include <cstdint>

namespace korvane::session {

/** One damage grading job of the session's queue: the grading of one master row. */
struct DamageJob
{
    /** The grading job's own id. */
    std::uint32_t job = 0;
    /** The id of the master row it grades. */
    std::uint32_t master = 0;
    /** 1 while this entry is the running grading (only the first entry ever runs). */
    std::uint8_t running = 0;
    /** The entry's progress. */
    Phase phase{};
    /** 1 when the entry waits and a measurement or needles job holds it back. */
    std::uint8_t blocked = 0;
    /** 1 when the entry is not running. */
    std::uint8_t waiting = 0;
};

} // namespace korvane::session
