#pragma once

#include <cstdint>

namespace korvane::session {

/** The states a session passes through, as Session::state() answers them. */
enum class SessionState : std::uint8_t
{
    Empty = 0,
    /** A source is loaded and its first stage is being measured. */
    Loaded = 1,
    FirstStageMeasured = 2,
    Measured = 3,
    Halted = 4,
};

/** Why Session::checkCreate, and so Session::create, made no session; Made when it did. */
enum class CreateCode : std::uint8_t
{
    Made = 0,
    FloatingPointEnvironment = 1,
    /** The versions word is not the compiled-in configuration's. */
    OtherVersions = 2,
    /** A budget that is not an exact integer below 2^53, a maxRate below 8,000 or a deviceSet
        above 511. */
    BadCapabilities = 3,
    /** A budget below a new session's bytes, or no memory for its record. */
    TooLittleMemory = 4,
};

/** The byte Session::state() answers for `state`. */
constexpr std::uint8_t codeOf(SessionState state)
{
    return static_cast<std::uint8_t>(state);
}

/** The byte Session::checkCreate answers, and Session::Created carries, for `code`. */
constexpr std::uint8_t codeOf(CreateCode code)
{
    return static_cast<std::uint8_t>(code);
}

} // namespace korvane::session
