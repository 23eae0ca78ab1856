#pragma once

#include "core/session/records/Notification.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane::session::detail {

/** The session's fixed list of the events of one call: 65 records made once, sequence numbers
    that rise over the session's life, and a job's newer progress taking the place of its older
    progress. Never allocates. */
class EventList
{
public:
    static constexpr std::size_t kCapacity = 65;

    /** The records of the current call. */
    std::span<const Notification> view() const;

    /** Empties the list for a new call; sequence numbers go on from the last one handed out. */
    void clear();

    /** Removes the older progress record of `job` that a new one replaces: for a finish, the
        first progress record of the job; otherwise the first one that is not a finish. Later
        records move down and their sequence numbers close the gap. */
    void replaceProgress(std::uint32_t job, bool finish);

    /** Numbers `n` and appends it; false, leaving the list as it was, when all 65 records are in
        use. */
    bool append(Notification& n);

    /** Marks the records emitted so far as kept under the revision they were emitted at. */
    void keep();

    /** Writes `revision` into every record from the first one not kept, and into the result
        revision of the analyser records among them. */
    void restamp(std::uint64_t revision);

    std::uint64_t count() const { return count_; }
    std::uint64_t sequence() const { return sequence_; }
    std::uint64_t kept() const { return kept_; }

private:
    std::array<Notification, kCapacity> records_{};
    std::uint64_t count_ = 0;
    std::uint64_t sequence_ = 0;
    std::uint64_t kept_ = 0;
};

} // namespace korvane::session::detail
