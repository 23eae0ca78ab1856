/*
 * Makes a snapshot that owns what a view merely points at, and words two facts about targets. The
 * copy takes the view whole, then gives each borrowed part that is not empty a block of its own
 * and points the view there. Moves hand over the blocks together with the view. A borrowed field
 * added to the view needs its place in storageFor, in copy and in both moves.
 */
#include "core/session/Snapshot.h"

#include "core/planner/Rules.h"
#include "core/text/Facts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace korvane::session {

// The blocks keep their addresses when their owners move, so the copied view still points at them.
// The other view is emptied because its blocks are gone.
Snapshot::Snapshot(Snapshot&& other) noexcept
    : view_(other.view_), measurements_(std::move(other.measurements_)), text_(std::move(other.text_)),
      machineDifferences_(std::move(other.machineDifferences_)), eqPoints_(std::move(other.eqPoints_))
{
    other.view_ = SnapshotView{};
}

Snapshot& Snapshot::operator=(Snapshot&& other) noexcept
{
    // Without this test, assigning a snapshot to itself would end by emptying its own view.
    if (this != &other)
    {
        view_ = other.view_;
        measurements_ = std::move(other.measurements_);
        text_ = std::move(other.text_);
        machineDifferences_ = std::move(other.machineDifferences_);
        eqPoints_ = std::move(other.eqPoints_);
        other.view_ = SnapshotView{};
    }
    return *this;
}

const SnapshotView& Snapshot::view() const
{
    return view_;
}

std::uint64_t Snapshot::storageFor(const SnapshotView& view)
{
    // Must add up the same blocks that copy allocates. Text has no terminators: a target name of 7
    // characters and a source name of 5 count 12 bytes.
    return OwnedMeasurements::allocatedFor(view.measurements) +
           sizeof(EqPoint) * (view.eqCurve.size() + view.eqOnlyCurve.size()) +
           sizeof(MachineDifference) * view.machineDifferences.size() + view.targetName.size() +
           view.source.nameLength;
}

Snapshot Snapshot::copy(const SnapshotView& view)
{
    Snapshot s;
    try
    {
        // Brings over the plain values, but also pointers into the caller's storage, which the
        // steps below replace.
        s.view_ = view;
        s.measurements_ = OwnedMeasurements::copy(view.measurements);
        s.view_.measurements = s.measurements_.view();

        // Both names share one block, the target's first: with 7 and 5 characters the source name
        // starts at offset 7. They are read by length.
        const std::uint64_t textBytes = view.targetName.size() + view.source.nameLength;
        if (textBytes != 0)
        {
            s.text_ = std::make_unique_for_overwrite<char[]>(textBytes);
            std::copy_n(view.targetName.data(), view.targetName.size(), s.text_.get());
            if (view.source.nameLength != 0)
                std::memcpy(s.text_.get() + view.targetName.size(), view.source.name, view.source.nameLength);
            s.view_.targetName = {s.text_.get(), view.targetName.size()};
            s.view_.source.name = view.source.nameLength != 0 ? s.text_.get() + view.targetName.size() : nullptr;
        }

        if (!view.machineDifferences.empty())
        {
            s.machineDifferences_ = std::make_unique_for_overwrite<MachineDifference[]>(view.machineDifferences.size());
            std::copy(view.machineDifferences.begin(), view.machineDifferences.end(), s.machineDifferences_.get());
            s.view_.machineDifferences = {s.machineDifferences_.get(), view.machineDifferences.size()};
        }

        const std::size_t points = view.eqCurve.size() + view.eqOnlyCurve.size();
        if (points != 0)
        {
            s.eqPoints_ = std::make_unique_for_overwrite<EqPoint[]>(points);
            EqPoint* const first = s.eqPoints_.get();
            // std::copy returns the end of what it wrote, which is where the second curve starts:
            // after 3 points of the first, second is first + 3.
            EqPoint* const second = std::copy(view.eqCurve.begin(), view.eqCurve.end(), first);
            std::copy(view.eqOnlyCurve.begin(), view.eqOnlyCurve.end(), second);
            s.view_.eqCurve = {first, view.eqCurve.size()};
            s.view_.eqOnlyCurve = {second, view.eqOnlyCurve.size()};
        }
    }
    catch (const std::bad_alloc&)
    {
        // All or nothing: the blocks already made are freed with s, and the caller gets an empty
        // snapshot.
        return Snapshot{};
    }
    return s;
}

// Gives no fact for a name the rules do not know, a note that is not a string, or a word other
// than the three below.
std::optional<text::Fact> SnapshotText::targetNote(std::string_view name)
{
    const detail::Rules& rules = detail::rules();
    const std::optional<std::uint16_t> target = rules.find(name);
    if (!target)
        return std::nullopt;
    const toml::embedded::View note = rules.targets.find("notes").find(name);
    // Kind 0 is a string node.
    if (note.kind() != 0)
        return std::nullopt;
    const std::string_view word = note.text();
    const double lufs = rules.row(*target).lufs.toDouble();
    const text::Arg arg = text::Arg::value(lufs, text::Unit::lufs, 1, text::Sign::plain, text::Bound::exact);
    if (word == "measured")
        return text::Fact::of(text::facts::targetMeasured, arg);
    if (word == "practice")
        return text::Fact::of(text::facts::targetPractice, arg);
    // This sentence takes no loudness value, unlike the two above.
    if (word == "noNormalisation")
        return text::Fact::of(text::facts::targetNoNormalisation);
    return std::nullopt;
}

std::optional<text::Fact> SnapshotText::targetChange(const SnapshotView& view)
{
    // Without hand edits there is nothing to reset, so no sentence is given.
    if (view.handEdits == 0)
        return std::nullopt;
    return text::Fact::of(text::facts::targetChangeResetsEdits, text::Arg::count(view.handEdits));
}

} // namespace korvane::session
