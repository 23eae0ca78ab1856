#pragma once

#include "core/session/Capabilities.h"
#include "core/session/Checked.h"
#include "core/session/Version.h"

#include <cstdint>
#include <memory>

namespace korvane::session {

/**
    The mastering core's one public object: one source, its measurements, a project and the
    masters made from it, inside a byte budget fixed at creation.

    A session has no threads, takes no locks and throws nothing: every operation answers with a
    code, and every block it takes after creation is first demanded against its budget. One thread
    drives it at a time, and that thread's floating-point environment must stay fit (no flushing of
    subnormals, rounding to nearest).
*/
class Session
{
public:
    /** The bytes a new session holds: its record and its event list. */
    static constexpr std::uint64_t kCreateBytes = 210536;

    /** The result of create: code 0 with a session, or the checkCreate code and no session. */
    struct Created
    {
        std::uint8_t code = 0;
        std::unique_ptr<Session> session;
    };

    /** The bytes a new session holds, whatever the capabilities: 210,536. */
    static std::uint64_t createBytes(const Capabilities& capabilities);

    /** True when the calling thread's floating-point environment is unfit for the core: subnormal
        results flushed or subnormal operands read as zero, or rounding not to nearest. */
    static bool checkFloatingPointEnvironment();

    /** Whether a session can be made: 0 yes; 1 unfit floating-point environment; 2 `versions`
        is not the first word of the compiled-in configuration versions; 3 a budget that is not an
        exact integer below 2^53, a maxRate below 8,000 or a deviceSet above 511; 4 a budget below
        210,536. The first failing check answers. */
    static std::uint8_t checkCreate(const Capabilities& capabilities, std::uint64_t versions);

    /** create with the default Capabilities and the compiled-in configuration version. */
    static Created create();

    /** Checks, then makes a session holding a copy of `capabilities`. Code 4 also when the
        platform cannot supply the session's record. */
    static Created create(const Capabilities& capabilities, std::uint64_t versions);

    /** Destroys the session and every block it owns. */
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session(Session&&) = delete;
    Session& operator=(Session&&) = delete;

    /** The capabilities the session was made with, budgets as last set. */
    const Capabilities& capabilities() const;

    /** Replaces both budgets: 0 set; 1 unfit floating-point environment; 3 a budget that is not an
        exact integer below 2^53 (nothing changes). A budget below what the session holds is kept:
        every later demand for bytes is refused until it is raised. */
    std::uint8_t setCapacity(const Capacity& capacity);

    /** The bytes the session holds now: the record and event list, and every block it owns. */
    double liveBytes() const;

    /** Judges a storage demand against the budgets. A demand of 0 bytes, or one that fits, is
        answered unchanged; code 18 (TooLong) when the total would pass 2^53 - 1 bytes; code 30
        (Memory) with the would-be total when it would pass budgetBytes or its largest block would
        pass blockBytes. Allocate only after a pass, exactly the blocks demanded. */
    Checked demand(const Checked& checked) const;

    /** The session interface's version, 0.25.0. */
    static Version version();

    /** The core's version, 0.72.0. */
    static Version coreVersion();

private:
    explicit Session(const Capabilities& capabilities);

    Capabilities capabilities_;
};

} // namespace korvane::session
