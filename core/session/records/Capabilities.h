#pragma once

#include <cstdint>

namespace korvane::session {

/** What a client allows a session: its byte budgets, the highest sample rate a Load may carry, the
    devices it offers and whether summaries strip master rows. Copied whole into the session at
    creation. */
struct Capabilities
{
    /** Total bytes the session may hold; an exact integer below 2^53, at least 210,536. */
    double budgetBytes = 9007199254740991.0;
    /** Highest sample rate (Hz) a Load may carry; at least 8,000. */
    std::uint32_t maxRate = 4294967295u;
    /** The devices offered, bit d for Device d; at most 511 (all nine). */
    std::uint32_t deviceSet = 511;
    /** Largest single block one demand may ask for; the same test as budgetBytes. */
    double blockBytes = 9007199254740991.0;
    /** Summaries carry master rows with their heavy parts removed. */
    bool stripSummary = false;
};

/** The two budgets that replace those of a live session (Session::setCapacity). */
struct Capacity
{
    double budgetBytes = 0.0;
    double blockBytes = 0.0;
};

} // namespace korvane::session
