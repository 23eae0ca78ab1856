#pragma once

#include "core/session/records/Command.h"
#include "jobs/MasterRecords.h"

#include <cstdint>
#include <vector>

namespace orvello::vantrel {

/** A decoded source as the core's load command. Borrows the source and its own channel pointers:
    a command made from it is valid while both live, and is applied at once. */
class SourceLoad
{
public:
    explicit SourceLoad(const SourceAudio& source);

    /** The load command with request id `id`: the channels, the first channel's length, the rate
        rounded to a whole number, the name and the file's word length. */
    korvane::session::command::Load command(std::uint64_t id) const;

    /** The same command, asking the session to read the channels in place: for a session that
        the caller ends before the source (a master job's and the shared measurement's, which
        hold the source), so that it keeps no copy of its own. */
    korvane::session::command::Load borrowing(std::uint64_t id) const;

private:
    const SourceAudio& source_;
    std::vector<const float*> channels_;
};

} // namespace orvello::vantrel
