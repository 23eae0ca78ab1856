#pragma once

#include "core/session/records/measurement/OwnedMeasurements.h"
#include "core/session/records/SnapshotView.h"
#include "core/text/Fact.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace korvane::session {

/**
    An owned copy of a SnapshotView: every span and text of the held view points into storage
    the snapshot owns, so it stays valid after the session changes or is destroyed. It moves but
    is not copied; a moved-from snapshot holds the default view and owns nothing.
*/
class Snapshot
{
public:
    /** The default view, owning nothing. */
    Snapshot() = default;
    Snapshot(Snapshot&& other) noexcept;
    /** Frees what this snapshot owned, then takes over `other`'s view and storage. */
    Snapshot& operator=(Snapshot&& other) noexcept;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() = default;

    const SnapshotView& view() const;

    /** The bytes copy allocates for `view`. */
    static std::uint64_t storageFor(const SnapshotView& view);

    /** A deep copy of `view`. When the platform cannot supply its storage, the default snapshot
        (revision 0, owning nothing). */
    static Snapshot copy(const SnapshotView& view);

private:
    /** Copies `rows` and their nested arrays into this snapshot and points the view at them. */
    void copyRows(std::span<const Kept> rows);

    SnapshotView view_{};
    OwnedMeasurements measurements_;
    /** The target name followed by the source name. */
    std::unique_ptr<char[]> text_;
    /** The master rows and, one array per kind for all rows, their nested arrays. */
    std::unique_ptr<Kept[]> rows_;
    std::unique_ptr<LandingPass[]> passes_;
    std::unique_ptr<LandingTraceBucket[]> buckets_;
    std::unique_ptr<double[]> crestNumbers_;
    std::unique_ptr<MasterSection[]> sections_;
    std::unique_ptr<MasterColumn[]> columns_;
    std::unique_ptr<MachineDifference[]> machineDifferences_;
    std::unique_ptr<DamageJob[]> damageJobs_;
    /** The points of eqCurve, then those of eqOnlyCurve. */
    std::unique_ptr<EqPoint[]> eqPoints_;
};

/** The view's notes on targets. */
class SnapshotText
{
public:
    /** The note the built-in targets document keeps on target `name`: measured (with the
        target's loudness), practice (with it) or no normalisation; none for any other note, a
        name that is no built-in target, or a target without a note. */
    static std::optional<text::Fact> targetNote(std::string_view name);

    /** The warning that changing the target resets the view's hand edits, with their count;
        none when there are none. */
    static std::optional<text::Fact> targetChange(const SnapshotView& view);
};

} // namespace korvane::session
