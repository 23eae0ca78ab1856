/*
 * Turns a view that points into someone else's memory into one backed by arrays of its own, and
 * builds two target sentences from the rules and the view. The copy starts as a plain assignment
 * of the view, after which its non-empty spans and texts are redirected one by one to freshly
 * allocated storage. Master rows take two passes: one counts the nested elements of all rows, the
 * next fills one shared array per element kind with running offsets. Counting, byte accounting and
 * copying must therefore agree on which arrays exist.
 */
#include "core/session/records/Snapshot.h"

#include "core/planner/Rules.h"
#include "core/text/Facts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace korvane::session {

namespace {

/** The element counts of a row's nested arrays, each counted only while the part holding it is
    present. */
struct NestedCounts
{
    std::uint64_t passes = 0;
    std::uint64_t buckets = 0;
    std::uint64_t crestNumbers = 0;
    std::uint64_t sections = 0;
    std::uint64_t columns = 0;

    // Sums field by field, so a count added to the struct has to be added here too; otherwise the
    // totals over several rows miss it and the array sized from them is too small.
    NestedCounts& operator+=(const NestedCounts& o)
    {
        passes += o.passes;
        buckets += o.buckets;
        crestNumbers += o.crestNumbers;
        sections += o.sections;
        columns += o.columns;
        return *this;
    }
};

// A trace with a null data pointer counts as zero buckets whatever its size says. placeTrace makes
// the same test, which keeps the allocated total equal to what is copied.
std::uint64_t bucketsOf(const std::optional<LandingTrace>& trace)
{
    return trace && trace->data != nullptr ? trace->size : 0;
}

// Must visit exactly the arrays that copyRows places, under the same presence tests. An array
// placed there but not counted here would be written past the end of its shared block.
NestedCounts nestedOf(const Kept& row)
{
    NestedCounts n;
    if (row.landing)
    {
        n.passes = row.landing->rows.size();
        n.buckets = bucketsOf(row.landing->limiterTrace) + bucketsOf(row.landing->cutPeaksTrace);
    }
    if (row.report)
    {
        n.crestNumbers = row.report->crest.numbers.size() + row.report->crest.reference.size();
        if (row.report->cost)
        {
            n.sections = row.report->cost->sections.size();
            n.columns = row.report->cost->columns.size();
        }
    }
    return n;
}

NestedCounts nestedOf(std::span<const Kept> rows)
{
    NestedCounts n;
    for (const Kept& row : rows)
        n += nestedOf(row);
    return n;
}

// Elements are default-initialised only, so plain doubles start indeterminate and the caller has
// to fill every one. A count of 0 gives a null pointer, which placed never touches because it
// returns early on an empty span.
template <class T>
std::unique_ptr<T[]> arrayOf(std::uint64_t count)
{
    return count == 0 ? nullptr : std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(count));
}

/** Copies `from` to the next free place of `into` and answers the copy's span; an empty span
    becomes a null pointer with count 0. */
template <class T>
std::span<const T> placed(std::span<const T> from, T* into, std::uint64_t& next)
{
    if (from.empty())
        return {};
    // With next at 3 and two elements to copy, they land at indices 3 and 4 and next becomes 5. No
    // bound is checked; the room comes from the earlier count.
    T* at = into + next;
    std::copy(from.begin(), from.end(), at);
    next += from.size();
    return {at, from.size()};
}

// Rewrites the trace's pointer and size in place, so on entry they must still describe the
// original buckets. A present trace without data stays present, with a null pointer and size 0.
void placeTrace(std::optional<LandingTrace>& trace, LandingTraceBucket* into, std::uint64_t& next)
{
    if (!trace)
        return;
    const std::span<const LandingTraceBucket> copy =
        placed(trace->data != nullptr ? std::span<const LandingTraceBucket>(trace->data, trace->size)
                                      : std::span<const LandingTraceBucket>{},
               into, next);
    trace->data = copy.data();
    trace->size = copy.size();
}

} // namespace

Snapshot::Snapshot(Snapshot&& other) noexcept
    : view_(other.view_), measurements_(std::move(other.measurements_)), text_(std::move(other.text_)),
      rows_(std::move(other.rows_)), passes_(std::move(other.passes_)), buckets_(std::move(other.buckets_)),
      crestNumbers_(std::move(other.crestNumbers_)), sections_(std::move(other.sections_)),
      columns_(std::move(other.columns_)), machineDifferences_(std::move(other.machineDifferences_)),
      damageJobs_(std::move(other.damageJobs_)),
      eqPoints_(std::move(other.eqPoints_))
{
    // The view was copied, not moved, so without this reset the other snapshot would still point
    // into arrays that now belong to this one. The pointers taken over stay right because moving a
    // unique_ptr hands on the block without relocating it.
    other.view_ = SnapshotView{};
}

Snapshot& Snapshot::operator=(Snapshot&& other) noexcept
{
    // Without this test a self-move would end by resetting its own view to the default.
    if (this != &other)
    {
        view_ = other.view_;
        measurements_ = std::move(other.measurements_);
        text_ = std::move(other.text_);
        rows_ = std::move(other.rows_);
        passes_ = std::move(other.passes_);
        buckets_ = std::move(other.buckets_);
        crestNumbers_ = std::move(other.crestNumbers_);
        sections_ = std::move(other.sections_);
        columns_ = std::move(other.columns_);
        machineDifferences_ = std::move(other.machineDifferences_);
        damageJobs_ = std::move(other.damageJobs_);
        eqPoints_ = std::move(other.eqPoints_);
        other.view_ = SnapshotView{};
    }
    return *this;
}

const SnapshotView& Snapshot::view() const
{
    return view_;
}

// Each term mirrors one allocation in copy or copyRows; a new owned array needs its term here as
// well.
std::uint64_t Snapshot::storageFor(const SnapshotView& view)
{
    const NestedCounts n = nestedOf(view.masters);
    return OwnedMeasurements::allocatedFor(view.measurements) + sizeof(Kept) * view.masters.size() +
           sizeof(LandingPass) * n.passes + sizeof(LandingTraceBucket) * n.buckets + sizeof(double) * n.crestNumbers +
           sizeof(MasterSection) * n.sections + sizeof(MasterColumn) * n.columns +
           sizeof(EqPoint) * (view.eqCurve.size() + view.eqOnlyCurve.size()) +
           sizeof(MachineDifference) * view.machineDifferences.size() + sizeof(DamageJob) * view.damageJobs.size() +
           view.targetName.size() +
           view.source.nameLength;
}

Snapshot Snapshot::copy(const SnapshotView& view)
{
    Snapshot s;
    try
    {
        // Takes over all plain values at once, but the spans still refer to the original. A span
        // added to the view needs its own redirecting step below, or the snapshot would depend on
        // the source's lifetime.
        s.view_ = view;
        s.measurements_ = OwnedMeasurements::copy(view.measurements);
        s.view_.measurements = s.measurements_.view();

        const std::uint64_t textBytes = view.targetName.size() + view.source.nameLength;
        if (textBytes != 0)
        {
            // One block holds both texts without terminators: a 7-byte target name and a 9-byte
            // source name take 16 bytes, the second starting at offset 7. Readers must go by the
            // lengths.
            s.text_ = std::make_unique_for_overwrite<char[]>(textBytes);
            std::copy_n(view.targetName.data(), view.targetName.size(), s.text_.get());
            if (view.source.nameLength != 0)
                std::memcpy(s.text_.get() + view.targetName.size(), view.source.name, view.source.nameLength);
            s.view_.targetName = {s.text_.get(), view.targetName.size()};
            s.view_.source.name = view.source.nameLength != 0 ? s.text_.get() + view.targetName.size() : nullptr;
        }

        if (!view.masters.empty())
            s.copyRows(view.masters);

        if (!view.machineDifferences.empty())
        {
            s.machineDifferences_ = std::make_unique_for_overwrite<MachineDifference[]>(view.machineDifferences.size());
            std::copy(view.machineDifferences.begin(), view.machineDifferences.end(), s.machineDifferences_.get());
            s.view_.machineDifferences = {s.machineDifferences_.get(), view.machineDifferences.size()};
        }

        if (!view.damageJobs.empty())
        {
            s.damageJobs_ = std::make_unique_for_overwrite<DamageJob[]>(view.damageJobs.size());
            std::copy(view.damageJobs.begin(), view.damageJobs.end(), s.damageJobs_.get());
            s.view_.damageJobs = {s.damageJobs_.get(), view.damageJobs.size()};
        }

        const std::size_t points = view.eqCurve.size() + view.eqOnlyCurve.size();
        if (points != 0)
        {
            s.eqPoints_ = std::make_unique_for_overwrite<EqPoint[]>(points);
            EqPoint* const first = s.eqPoints_.get();
            // The end of the first curve is the start of the second, which also holds when either
            // one is empty.
            EqPoint* const second = std::copy(view.eqCurve.begin(), view.eqCurve.end(), first);
            std::copy(view.eqOnlyCurve.begin(), view.eqOnlyCurve.end(), second);
            s.view_.eqCurve = {first, view.eqCurve.size()};
            s.view_.eqOnlyCurve = {second, view.eqOnlyCurve.size()};
        }
    }
    catch (const std::bad_alloc&)
    {
        // Arrays already allocated are freed with s, so a half-filled copy never reaches the
        // caller.
        return Snapshot{};
    }
    return s;
}

void Snapshot::copyRows(std::span<const Kept> rows)
{
    const NestedCounts n = nestedOf(rows);
    rows_ = arrayOf<Kept>(rows.size());
    passes_ = arrayOf<LandingPass>(n.passes);
    buckets_ = arrayOf<LandingTraceBucket>(n.buckets);
    crestNumbers_ = arrayOf<double>(n.crestNumbers);
    sections_ = arrayOf<MasterSection>(n.sections);
    columns_ = arrayOf<MasterColumn>(n.columns);
    // The same struct now serves as the write positions, one per shared array. For rows with 3 and
    // 2 passes the second row's passes start at index 3, and the position ends at 5, the counted
    // total.
    NestedCounts next;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        Kept& row = rows_[i];
        // The assignment leaves the nested spans pointing at the source row; the steps below read
        // through them and then replace them.
        row = rows[i];
        if (row.landing)
        {
            row.landing->rows = placed(row.landing->rows, passes_.get(), next.passes);
            placeTrace(row.landing->limiterTrace, buckets_.get(), next.buckets);
            placeTrace(row.landing->cutPeaksTrace, buckets_.get(), next.buckets);
        }
        if (row.report)
        {
            MasterCrest& crest = row.report->crest;
            crest.numbers = placed(crest.numbers, crestNumbers_.get(), next.crestNumbers);
            // Shares the array and position with the numbers just placed, so it follows them
            // directly.
            crest.reference = placed(crest.reference, crestNumbers_.get(), next.crestNumbers);
            if (row.report->cost)
            {
                MasterCost& cost = *row.report->cost;
                cost.sections = placed(cost.sections, sections_.get(), next.sections);
                cost.columns = placed(cost.columns, columns_.get(), next.columns);
            }
        }
    }
    view_.masters = {rows_.get(), rows.size()};
}

std::optional<text::Fact> SnapshotText::targetNote(std::string_view name)
{
    const detail::Rules& rules = detail::rules();
    const std::optional<std::uint16_t> target = rules.find(name);
    if (!target)
        return std::nullopt;
    // Looked up by the same name as the target, in a separate table of the targets document.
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
    if (word == "noNormalisation")
        return text::Fact::of(text::facts::targetNoNormalisation);
    return std::nullopt;
}

std::optional<text::Fact> SnapshotText::targetChange(const SnapshotView& view)
{
    // Zero edits give no sentence; with 3 edits the sentence carries the count 3.
    if (view.handEdits == 0)
        return std::nullopt;
    return text::Fact::of(text::facts::targetChangeResetsEdits, text::Arg::count(view.handEdits));
}

} // namespace korvane::session
