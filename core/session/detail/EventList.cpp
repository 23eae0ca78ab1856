/*
 * Keeps one call's events in a fixed array, numbered without gaps. The first `kept_` records form
 * a prefix that restamping leaves alone, so `kept_` never exceeds the count.
 */
#include "core/session/detail/EventList.h"

namespace korvane::session::detail {

std::span<const Notification> EventList::view() const
{
    return {records_.data(), static_cast<std::size_t>(count_)};
}

void EventList::clear()
{
    count_ = 0;
    kept_ = 0;
}

void EventList::replaceProgress(std::uint32_t job, bool finish)
{
    for (std::uint64_t i = 0; i < count_; ++i) {
        const Notification& older = records_[i];
        if (older.kind != NotificationKind::progress || older.job != job)
            continue;
        // A progress record that is not a finish never displaces a finish.
        if (!finish && older.phase.kind == PhaseKind::finish)
            continue;
        // Removing number 6 from 5, 6, 7 leaves 5, 6, and the next append gets 7.
        for (std::uint64_t j = i + 1; j < count_; ++j) {
            records_[j - 1] = records_[j];
            records_[j - 1].sequence -= 1;
        }
        count_ -= 1;
        sequence_ -= 1;
        // A removal inside the kept prefix shortens it, or the next record would wrongly count as
        // kept.
        if (i < kept_)
            kept_ -= 1;
        return;
    }
}

bool EventList::append(Notification& n)
{
    if (count_ == kCapacity)
        return false;
    sequence_ += 1;
    n.sequence = sequence_;
    records_[count_] = n;
    count_ += 1;
    return true;
}

void EventList::keep()
{
    kept_ = count_;
}

void EventList::restamp(std::uint64_t revision)
{
    for (std::uint64_t i = kept_; i < count_; ++i) {
        records_[i].revision = revision;
        if (records_[i].kind == NotificationKind::analyzer)
            records_[i].result.revision = revision;
    }
}

} // namespace korvane::session::detail
