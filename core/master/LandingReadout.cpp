/*
 * Converts a solver's solution into the flat landing records. summarizeInto checks everything
 * first, then builds a summary and the pass rows, and can copy two traces at once. stepTraces
 * copies traces in pieces instead, into a summary that should already be filled, with the caller's
 * cursor as its place between calls. Rows and buckets live in caller storage that the records only
 * view, so that storage must outlive them.
 */
#include "core/master/LandingOps.h"

#include <array>
#include <cmath>

namespace korvane::session {

namespace {

using mastering::GainReductionTrace;
using mastering::LoudnessSolution;
using mastering::SolvePassRecord;
using mastering::SolveStatus;
using mastering::TraceBucket;

/** Pass records a solution holds, counts and hands to `passRows` at most: a landing with a walk
    may run up to 32 passes, and its rows and counts are kept like any other landing's. */
constexpr std::int32_t kMostRecords = 32;

// Turns a status into its index in kEnds; the overload further down converts a pass record.
constexpr std::size_t rowOf(SolveStatus s) { return static_cast<std::size_t>(s); }

/** `LandingEnd` of each `SolveStatus` code from converged to cancelled; any other status is
    unconfirmed. */
constexpr std::array<LandingEnd, rowOf(SolveStatus::cancelled) + 1> kEnds = {
    LandingEnd::converged, LandingEnd::unreachable, LandingEnd::failed, LandingEnd::between,
    LandingEnd::passLimit, LandingEnd::unconfirmed, LandingEnd::failed, LandingEnd::failed,
    LandingEnd::failed,    LandingEnd::cancelled,
};
// Each named status reads its own row.
static_assert(kEnds[rowOf(SolveStatus::converged)] == LandingEnd::converged);
static_assert(kEnds[rowOf(SolveStatus::constraint)] == LandingEnd::unreachable);
static_assert(kEnds[rowOf(SolveStatus::between)] == LandingEnd::between);
static_assert(kEnds[rowOf(SolveStatus::passesOut)] == LandingEnd::passLimit);
static_assert(kEnds[rowOf(SolveStatus::passFailed)] == LandingEnd::failed);
static_assert(kEnds[rowOf(SolveStatus::runnerNotReady)] == LandingEnd::failed);
static_assert(kEnds[rowOf(SolveStatus::badSetup)] == LandingEnd::failed);
static_assert(kEnds[rowOf(SolveStatus::cancelled)] == LandingEnd::cancelled);
// unconfirmed must lie past the table, so that it takes the fallback of endOf and not another
// status's entry.
static_assert(rowOf(SolveStatus::unconfirmed) >= kEnds.size());

LandingEnd endOf(std::int32_t status)
{
    // The lower bound matters as much as the upper one: a negative status would become a huge
    // index after the cast.
    const bool inTable = status >= static_cast<std::int32_t>(SolveStatus::converged) &&
                         status < static_cast<std::int32_t>(kEnds.size());
    return inTable ? kEnds[static_cast<std::size_t>(status)] : LandingEnd::unconfirmed;
}

// Turns NaN and infinity into an absent value, so readers test for presence and not for NaN.
std::optional<double> finite(double v)
{
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

LandingPass rowOf(const SolvePassRecord& r)
{
    LandingPass p;
    p.gainDb = r.gainDb;
    p.ceilingAimDb = r.ceilingAimDb;
    p.integratedLufs = r.integratedLufs;
    p.truePeakDb = r.truePeakDb;
    p.limiterMaxDb = r.limiterMaxDb;
    // Bit 0 marks a breach, so it is inverted, while bit 1 is taken as it is: flags 2 reads as
    // within the ceiling but over budget.
    p.withinCeiling = (r.flags & 1u) == 0;
    p.overBudget = (r.flags & 2u) != 0;
    p.limiterP95Db = finite(r.limiterP95Db);
    // A kind outside 0 to 5 falls back to 0.
    p.kind = r.kind < 6 ? r.kind : 0;
    return p;
}

LandingTraceBucket bucketOf(const TraceBucket& b, bool ready)
{
    LandingTraceBucket out;
    out.min = b.min;
    out.max = b.max;
    // In a ready trace `sum` is taken as the mean already; otherwise it is divided by the counted
    // frames. A sum of 30 over 12 frames with 2 excluded gives 3. With every frame excluded the
    // division is skipped, as it would be by zero.
    out.mean = ready || b.frames == b.excluded ? b.sum : b.sum / static_cast<double>(b.frames - b.excluded);
    out.frames = b.frames;
    out.excluded = b.excluded;
    return out;
}

/** The trace holds its bucket count of buckets, and `span` room for them. */
bool whole(const GainReductionTrace& t, std::size_t span)
{
    // Both halves are needed: copyBuckets indexes the records and the span up to the bucket count
    // without checks of its own.
    return t.records.size() == t.buckets && span >= t.buckets;
}

/** Two traces over the same buckets and frames. */
bool alike(const GainReductionTrace& a, const GainReductionTrace& b)
{
    // stepTraces moves one cursor through several traces, which works only if their bucket counts
    // agree.
    return a.buckets == b.buckets && a.endFrame == b.endFrame;
}

/** A view of `trace` over the caller's span; its totals start from nothing unless the trace is
    ready, when they are its own. */
LandingTrace viewOf(const GainReductionTrace& trace, std::span<LandingTraceBucket> span, std::uint32_t rate)
{
    LandingTrace v;
    v.startFrame = 0;
    v.endFrame = trace.endFrame;
    // The totals of an unready trace stay at zero here because copyBuckets adds them up; setting
    // them in both places would count them twice.
    if (trace.ready) {
        v.countedFrames = trace.countedFrames;
        v.excludedFrames = trace.excludedFrames;
    }
    v.rate = rate;
    v.buckets = trace.buckets;
    v.ready = trace.ready;
    v.active = trace.active;
    v.data = span.data();
    // The view ends at the bucket count even when the caller's span is longer.
    v.size = trace.buckets;
    return v;
}

/** Converts buckets [from, to) of `trace` into `span`, adding them to the view's totals when the
    trace is not ready. */
void copyBuckets(const GainReductionTrace& trace, std::span<LandingTraceBucket> span, LandingTrace& view,
                 std::uint32_t from, std::uint32_t to)
{
    // For an unready trace each bucket must pass through here once per view, since a repeat would
    // add to the totals again.
    for (std::uint32_t k = from; k < to; ++k) {
        const TraceBucket& b = trace.records[k];
        span[k] = bucketOf(b, trace.ready);
        if (!trace.ready) {
            view.countedFrames += b.frames;
            view.excludedFrames += b.excluded;
        }
    }
}

/** The one body of the three `summarize` forms; `rate` 0 asks for no traces. */
bool summarizeInto(const LoudnessSolution& s, std::uint32_t passOffset, std::uint64_t frameOffset,
                   std::span<LandingPass> rows, std::span<LandingTraceBucket> limiterBuckets,
                   std::span<LandingTraceBucket> cutPeaksBuckets, std::uint32_t rate, LandingSummary& out)
{
    // The records must be at least the counted passes, which are not negative, so the casts to
    // unsigned below cannot wrap.
    if (s.passesCounted < 0 || s.passesCounted > kMostRecords || s.passRecords < s.passesCounted ||
        s.passRecords > kMostRecords || passOffset > static_cast<std::uint32_t>(kMostRecords) || s.work < 0)
        return false;
    // An offset of 3 with 4 records needs 7 rows, as the earlier landings' rows lie in front.
    const std::size_t rowCount = passOffset + static_cast<std::size_t>(s.passRecords);
    if (rows.size() < rowCount)
        return false;
    const bool traces = rate != 0;
    // Both traces are checked before anything is written, so a bad trace refuses the whole
    // summary.
    if (traces && !(alike(s.limiterTrace, s.cutPeaksTrace) && whole(s.limiterTrace, limiterBuckets.size()) &&
                    whole(s.cutPeaksTrace, cutPeaksBuckets.size())))
        return false;
    const double winnerPeak = s.winnerReadings.truePeakDbTp;
    // Only a landed solution must have these readings; without a landing they are left out of the
    // summary.
    if (s.landed && !(std::isfinite(s.landedLufs) && std::isfinite(s.errorLu) && std::isfinite(s.absErrorLu) &&
                      std::isfinite(winnerPeak)))
        return false;

    // Built in a local and assigned at the end, after the last refusal, so a false answer leaves
    // `out` and the rows untouched.
    LandingSummary summary;
    summary.end = endOf(s.status);
    summary.hint1 = s.hint1 < 7 ? s.hint1 : 0;
    summary.hint2 = s.hint2 < 7 ? s.hint2 : 0;
    // The two readings are put in order whatever their names say: below -9 and above -10 are
    // stored as -10 and -9.
    if (summary.end == LandingEnd::between && std::isfinite(s.belowLufs) && std::isfinite(s.aboveLufs)) {
        summary.belowLufs = std::fmin(s.belowLufs, s.aboveLufs);
        summary.aboveLufs = std::fmax(s.belowLufs, s.aboveLufs);
    }
    // A constraint is reported only for an unreachable end and only for codes 1 to 5; otherwise
    // the field keeps its default.
    if (summary.end == LandingEnd::unreachable && s.constraint >= 1 && s.constraint <= 5)
        summary.constraint = static_cast<std::uint8_t>(s.constraint);
    summary.landed = s.landed;
    if (s.landed) {
        summary.landedLufs = s.landedLufs;
        summary.errorLu = s.errorLu;
        summary.absErrorLu = s.absErrorLu;
        summary.truePeakDb = winnerPeak;
    }
    summary.inputLowShare = finite(s.inputLowShare);
    summary.inputPresenceShare = finite(s.inputPresenceShare);
    summary.winnerShare = finite(s.winnerShare);
    // Counts the counted passes, while the rows hold every record, so there may be more rows than
    // passes.
    summary.passes = passOffset + static_cast<std::uint32_t>(s.passesCounted);
    summary.work = frameOffset + static_cast<std::uint64_t>(s.work);
    summary.ceilingBinding = s.ceilingBinding;
    summary.wall = s.wall;
    if (s.wall) {
        summary.wallSlope = finite(s.wallSlope);
        summary.wallP95Db = finite(s.wallP95Db);
    }

    // Rows before the offset are not touched; the caller must have filled them from the earlier
    // landings, as the summary's view starts at row 0.
    for (std::int32_t k = 0; k < s.passRecords; ++k)
        rows[passOffset + static_cast<std::size_t>(k)] = rowOf(s.passes[static_cast<std::size_t>(k)]);
    summary.rows = rows.first(rowCount);
    if (traces) {
        LandingTrace limiter = viewOf(s.limiterTrace, limiterBuckets, rate);
        LandingTrace cutPeaks = viewOf(s.cutPeaksTrace, cutPeaksBuckets, rate);
        copyBuckets(s.limiterTrace, limiterBuckets, limiter, 0, s.limiterTrace.buckets);
        copyBuckets(s.cutPeaksTrace, cutPeaksBuckets, cutPeaks, 0, s.cutPeaksTrace.buckets);
        summary.limiterTrace = limiter;
        summary.cutPeaksTrace = cutPeaks;
    }
    // Replaces the whole summary, trace views included, so stepTraces has to come after this and
    // not before.
    out = summary;
    return true;
}

} // namespace

bool LandingOps::summarize(const LoudnessSolution& solution, std::span<LandingPass> rows, LandingSummary& out)
{
    return summarizeInto(solution, 0, 0, rows, {}, {}, 0, out);
}

bool LandingOps::summarize(const LoudnessSolution& solution, std::span<LandingPass> rows,
                           std::span<LandingTraceBucket> limiterBuckets, std::span<LandingTraceBucket> cutPeaksBuckets,
                           std::uint32_t rate, LandingSummary& out)
{
    // A rate of 0 drops the traces and leaves the bucket spans unread.
    return summarizeInto(solution, 0, 0, rows, limiterBuckets, cutPeaksBuckets, rate, out);
}

bool LandingOps::summarize(const LoudnessSolution& solution, std::uint32_t passOffset, std::uint64_t frameOffset,
                           std::span<LandingPass> rows, LandingSummary& out)
{
    // `frameOffset` is added to the work only; the pass rows are shifted by `passOffset` alone.
    return summarizeInto(solution, passOffset, frameOffset, rows, {}, {}, 0, out);
}

bool LandingOps::passRows(const LoudnessSolution& solution, std::span<LandingPass> rows)
{
    const std::int32_t n = solution.passRecords;
    // Checked before the loop, so a refusal writes no row. A solution without records succeeds and
    // writes nothing.
    if (n < 0 || n > kMostRecords || rows.size() < static_cast<std::size_t>(n))
        return false;
    for (std::int32_t k = 0; k < n; ++k)
        rows[static_cast<std::size_t>(k)] = rowOf(solution.passes[static_cast<std::size_t>(k)]);
    return true;
}

// Runs in three steps: check the spans, set up the views at cursor 0, then copy one piece. The
// caller keeps the cursor, summary and optionals between calls, and passes the same solution and
// spans until it answers true.
bool LandingOps::stepTraces(const LoudnessSolution& s, std::span<LandingTraceBucket> limiter,
                            std::span<LandingTraceBucket> cutPeaks, std::span<LandingTraceBucket> glue,
                            std::span<LandingTraceBucket> saturation, std::uint32_t rate, LandingSummary& out,
                            std::optional<LandingTrace>& glueTrace, std::optional<LandingTrace>& saturationTrace,
                            std::uint32_t& cursor, std::uint32_t perCall)
{
    const GainReductionTrace& main = s.limiterTrace;
    // An empty span means the trace is not wanted, and its optional is left alone.
    const bool wantGlue = !glue.empty();
    const bool wantSaturation = !saturation.empty();
    if (rate == 0 || !alike(main, s.cutPeaksTrace) || !whole(main, limiter.size()) ||
        !whole(s.cutPeaksTrace, cutPeaks.size()))
        return false;
    if (wantGlue && !(alike(main, s.glueTrace) && whole(s.glueTrace, glue.size())))
        return false;
    if (wantSaturation && !(alike(main, s.saturationTrace) && whole(s.saturationTrace, saturation.size())))
        return false;
    const std::uint32_t n = main.buckets;
    // A cursor at the end is allowed: such a call copies nothing and answers true if the views are
    // there.
    if (perCall == 0 || cursor > n)
        return false;
    // Only cursor 0 creates the views, so setting it back to 0 restarts the copy with fresh
    // totals. A trace without buckets gets no views and is finished at once.
    if (cursor == 0 && n > 0) {
        out.limiterTrace = viewOf(main, limiter, rate);
        out.cutPeaksTrace = viewOf(s.cutPeaksTrace, cutPeaks, rate);
        if (wantGlue)
            glueTrace = viewOf(s.glueTrace, glue, rate);
        if (wantSaturation)
            saturationTrace = viewOf(s.saturationTrace, saturation, rate);
    } else if (n > 0 && !(out.limiterTrace && out.cutPeaksTrace && (!wantGlue || glueTrace) &&
                          (!wantSaturation || saturationTrace))) {
        // The copies below dereference the views, so a later call without them has to stop here.
        return false;
    }
    // Compares the remainder, because cursor plus perCall could overflow 32 bits. Ten buckets at 4
    // a call move the cursor to 4, 8 and 10, and the third call answers true.
    const std::uint32_t to = n - cursor > perCall ? cursor + perCall : n;
    if (to > cursor) {
        copyBuckets(main, limiter, *out.limiterTrace, cursor, to);
        copyBuckets(s.cutPeaksTrace, cutPeaks, *out.cutPeaksTrace, cursor, to);
        if (wantGlue)
            copyBuckets(s.glueTrace, glue, *glueTrace, cursor, to);
        if (wantSaturation)
            copyBuckets(s.saturationTrace, saturation, *saturationTrace, cursor, to);
        // Moved once, after all wanted traces have copied the same piece, which keeps them in
        // step.
        cursor = to;
    }
    return cursor == n;
}

bool LandingOps::stepTraces(const LoudnessSolution& solution, std::span<LandingTraceBucket> limiter,
                            std::span<LandingTraceBucket> cutPeaks, std::uint32_t rate, LandingSummary& out,
                            std::uint32_t& cursor, std::uint32_t perCall)
{
    // Placeholders for the full form: with empty spans they are neither set nor read, so losing
    // them between calls does no harm.
    std::optional<LandingTrace> glue;
    std::optional<LandingTrace> saturation;
    return stepTraces(solution, limiter, cutPeaks, {}, {}, rate, out, glue, saturation, cursor, perCall);
}

} // namespace korvane::session
