/*
 * Chooses how deep short peaks may be cut, turns the rules into glue and limiter amounts, and
 * steers the search for the saturation that brings the limiter onto its plan. The peak cutter
 * sorts the columns once, then lowers a clip level through them twice: first to find the
 * threshold, then to fill the table of events per depth. It works in buffers that the caller
 * reserves beforehand and that one run at a time may use. The search is stateless: the caller
 * hands in the tries so far, and the decision names the best one and either a reason to stop or
 * the next setting.
 */
#include "core/master/Curve3Landing.h"

#include "core/math/math.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <utility>

namespace korvane::session::detail {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Cannot clash with a column index, because reserve() refuses counts beyond 32 bits.
constexpr std::uint64_t kNone = ~std::uint64_t{0};

// Unlike std::clamp this is defined when lo exceeds hi: hi wins. A NaN value passes through.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

/** Set bits of `bits` in columns [lo, hi]. */
std::uint64_t countBits(const std::uint64_t* bits, std::uint64_t lo, std::uint64_t hi)
{
    if (lo > hi)
        return 0;
    const std::uint64_t wlo = lo / 64;
    const std::uint64_t whi = hi / 64;
    // Both shift amounts stay within 0 to 63, since a shift by 64 would be undefined. For columns
    // 60 to 70 the masks keep bits 60 to 63 of word 0 and bits 0 to 6 of word 1.
    const std::uint64_t loMask = ~std::uint64_t{0} << (lo % 64);
    const std::uint64_t hiMask = ~std::uint64_t{0} >> (63 - hi % 64);
    if (wlo == whi)
        return static_cast<std::uint64_t>(std::popcount(bits[wlo] & loMask & hiMask));
    std::uint64_t n = static_cast<std::uint64_t>(std::popcount(bits[wlo] & loMask))
                      + static_cast<std::uint64_t>(std::popcount(bits[whi] & hiMask));
    for (std::uint64_t w = wlo + 1; w < whi; ++w)
        n += static_cast<std::uint64_t>(std::popcount(bits[w]));
    return n;
}

/** The lowest set bit in [from, end), or kNone. */
std::uint64_t nextBit(const std::uint64_t* bits, std::uint64_t from, std::uint64_t end)
{
    if (from >= end)
        return kNone;
    std::uint64_t w = from / 64;
    std::uint64_t word = bits[w] & (~std::uint64_t{0} << (from % 64));
    // Taken from end - 1, so that an end on a word boundary does not make the scan read one word
    // too many.
    const std::uint64_t lastWord = (end - 1) / 64;
    while (true) {
        if (word != 0) {
            const std::uint64_t at = w * 64 + static_cast<std::uint64_t>(std::countr_zero(word));
            // The last word may hold set bits at or after the end, which do not count.
            return at < end ? at : kNone;
        }
        if (++w > lastWord)
            return kNone;
        word = bits[w];
    }
}

/** The highest set bit in [lo, from], or kNone. */
std::uint64_t previousBit(const std::uint64_t* bits, std::uint64_t lo, std::uint64_t from)
{
    if (from < lo)
        return kNone;
    std::uint64_t w = from / 64;
    std::uint64_t word = bits[w] & (~std::uint64_t{0} >> (63 - from % 64));
    const std::uint64_t firstWord = lo / 64;
    while (true) {
        if (word != 0) {
            const std::uint64_t at = w * 64 + 63 - static_cast<std::uint64_t>(std::countl_zero(word));
            return at >= lo ? at : kNone;
        }
        // Tested before the decrement, because w is unsigned and would wrap below word 0.
        if (w == firstWord)
            return kNone;
        word = bits[--w];
    }
}

/** Cut columns joined into events over a needle work. */
class NeedleEvents {
public:
    // The work must already be reserved for at least `count` columns, and the window must be at
    // least 1. The columns are only pointed to, so they have to outlive this object.
    NeedleEvents(Curve3NeedleWork& work, const float* columns, std::uint64_t count, std::uint64_t merge,
                 std::uint64_t window)
        : work_(work), columns_(columns), count_(count), merge_(merge), window_(window)
    {
    }

    /** Orders the columns above `floor` as candidates, largest first and among equal values
        the lower index first. The floor is not negative, so every candidate is above 0, and
        the bits of positive floats rise with their values: a stable sort of the inverted bits,
        a byte at a time from the lowest, gives that order from the columns in index order. The
        union's arrays, which a cut sets before it reads them, hold the keys and the copies
        meanwhile. */
    void prepare(double floor)
    {
        candidates_ = 0;
        std::uint32_t* order = work_.heap.data();
        std::uint32_t* keys = work_.first.data();
        for (std::uint64_t i = 0; i < count_; ++i)
            if (static_cast<double>(columns_[i]) > floor) {
                // Inverting the bits makes an ascending sort put the largest value first. A NaN
                // column fails the comparison above and is no candidate.
                keys[candidates_] = ~std::bit_cast<std::uint32_t>(columns_[i]);
                order[candidates_++] = static_cast<std::uint32_t>(i);
            }
        std::uint32_t* orderTo = work_.parent.data();
        std::uint32_t* keysTo = work_.size.data();
        for (std::uint32_t shift = 0; shift < 32; shift += 8) {
            std::array<std::uint64_t, 256> at{};
            for (std::uint64_t k = 0; k < candidates_; ++k)
                ++at[keys[k] >> shift & 0xffu];
            // A byte all candidates share leaves their order as it is.
            if (std::find(at.begin(), at.end(), candidates_) != at.end())
                continue;
            std::uint64_t sum = 0;
            // Turns the counts into the first position for each byte value: counts 2, 0, 3 become
            // 0, 2, 2.
            for (std::uint64_t& n : at)
                sum += std::exchange(n, sum);
            for (std::uint64_t k = 0; k < candidates_; ++k) {
                const std::uint64_t to = at[keys[k] >> shift & 0xffu]++;
                orderTo[to] = order[k];
                keysTo[to] = keys[k];
            }
            // The next pass reads what this one wrote; a skipped pass swaps nothing.
            std::swap(order, orderTo);
            std::swap(keys, keysTo);
        }
        // After an odd number of passes the order lies in `parent`, which the cuts overwrite, so
        // it has to move to `heap`.
        if (order != work_.heap.data())
            std::copy_n(order, candidates_, work_.heap.data());
    }

    /** Clears the cut and starts again from the largest candidate. */
    void restart()
    {
        // The sorted candidates stay, so one prepare() serves several restarts. The parent, first
        // and size arrays need no clearing: cutColumn() sets a column's entries before anything
        // can reach them through its cut bit.
        const std::uint64_t words = (count_ + 63) / 64;
        std::fill(work_.cut.begin(), work_.cut.begin() + static_cast<std::ptrdiff_t>(words), 0);
        std::fill(work_.starts.begin(), work_.starts.begin() + static_cast<std::ptrdiff_t>(words), 0);
        largest_ = 0;
        next_ = 0;
    }

    bool empty() const { return next_ == candidates_; }
    // Valid only while empty() is false.
    double top() const { return columns_[work_.heap[next_]]; }
    // Counts the cut columns of the largest event, without the uncut gaps that were merged into
    // it.
    std::uint32_t largest() const { return largest_; }

    /** Cuts every candidate of the largest remaining value; notes the event starts that arose
        or moved. */
    void cutTop(std::vector<std::uint64_t>& changed)
    {
        const std::uint32_t* order = work_.heap.data();
        const float v = columns_[order[next_]];
        // Equal values have to fall together, since one clip level cannot separate them: 9, 7, 7,
        // 3 takes three calls, not four.
        while (next_ < candidates_ && columns_[order[next_]] == v)
            cutColumn(order[next_++], changed);
    }

    /** The most event starts in any window of `window` columns. */
    std::uint64_t mostStarts() const
    {
        const std::uint64_t* s = work_.starts.data();
        std::uint64_t most = 0;
        std::uint64_t inside = 0;
        std::uint64_t left = nextBit(s, 0, count_);
        for (std::uint64_t b = left; b != kNone; b = nextBit(s, b + 1, count_)) {
            ++inside;
            // A window holds starts less than `window_` apart: with a window of 10, start 0 leaves
            // when start 10 enters. As the window is at least 1, `left` cannot pass `b`. Both only
            // move forward, so the whole count is one sweep.
            while (left + window_ <= b) {
                --inside;
                left = nextBit(s, left + 1, count_);
            }
            most = std::max(most, inside);
        }
        return most;
    }

    /** True when a window around one of the starts holds more than `allowed` starts. */
    bool windowsFail(const std::vector<std::uint64_t>& changed, std::uint64_t allowed) const
    {
        // The list stops growing at 65 entries and may then be incomplete, so only the full count
        // can be relied on.
        if (changed.size() > 64)
            return mostStarts() > allowed;
        const std::uint64_t* s = work_.starts.data();
        for (const std::uint64_t x : changed) {
            // A start noted earlier in the same cut may since have been joined to an event further
            // left, which cleared its bit.
            if ((s[x / 64] >> (x % 64) & 1) == 0)
                continue;
            // The span covers every window that contains x: with x = 25 and a window of 10,
            // columns 16 to 34. If the whole span holds no more than the allowed starts, no single
            // window in it can fail.
            const std::uint64_t lo = x + 1 >= window_ ? x + 1 - window_ : 0;
            const std::uint64_t hi = std::min(count_ - 1, x + window_ - 1);
            if (countBits(s, lo, hi) <= allowed)
                continue;
            // Testing windows that begin on a start is enough, because moving a window's left edge
            // up to its first start loses none of its starts.
            for (std::uint64_t a = nextBit(s, lo, x + 1); a != kNone; a = nextBit(s, a + 1, x + 1))
                if (countBits(s, a, std::min(count_ - 1, a + window_ - 1)) > allowed)
                    return true;
        }
        return false;
    }

private:
    std::uint32_t find(std::uint32_t i)
    {
        std::uint32_t* p = work_.parent.data();
        while (p[i] != i) {
            // Points each visited column at its grandparent, which shortens the path for later
            // lookups.
            p[i] = p[p[i]];
            i = p[i];
        }
        return i;
    }

    /** Joins two event roots; the larger keeps being the root. */
    std::uint32_t join(std::uint32_t a, std::uint32_t b)
    {
        std::uint32_t* size = work_.size.data();
        std::uint32_t* first = work_.first.data();
        // Hanging the smaller event under the larger keeps the trees shallow. The root therefore
        // need not be the event's first column, which is why `first` is kept apart.
        if (size[a] < size[b])
            std::swap(a, b);
        work_.parent[b] = a;
        size[a] += size[b];
        const std::uint32_t keep = std::min(first[a], first[b]);
        const std::uint32_t drop = std::max(first[a], first[b]);
        // The joined event keeps only its earlier start: events starting at 12 and 20 leave the
        // bit at 12.
        work_.starts[drop / 64] &= ~(std::uint64_t{1} << (drop % 64));
        first[a] = keep;
        return a;
    }

    // Cuts one column and joins it to the nearest cut column on either side, if that is in reach.
    // The nearest is enough: a farther one within reach of i is also within reach of the nearest,
    // so they already share an event. A column must not be cut twice without a restart.
    void cutColumn(std::uint32_t i, std::vector<std::uint64_t>& changed)
    {
        const std::uint64_t* cut = work_.cut.data();
        // `merge_` counts the uncut columns an event may bridge. With 2, a cut at column 4 joins
        // one at 7 but not one at 8.
        const std::uint64_t reach = merge_ + 1;
        const std::uint64_t left = i > 0 ? previousBit(cut, i >= reach ? i - reach : 0, i - 1) : kNone;
        const std::uint64_t right = nextBit(cut, i + 1, std::min(count_, i + reach + 1));
        work_.cut[i / 64] |= std::uint64_t{1} << (i % 64);
        work_.parent[i] = i;
        work_.first[i] = i;
        work_.size[i] = 1;
        std::uint32_t root = i;
        if (left != kNone) {
            root = join(find(static_cast<std::uint32_t>(left)), i);
        } else {
            // Nothing in reach on the left means that an event begins here, either a new one or
            // the one on the right, whose start then moves down to i.
            work_.starts[i / 64] |= std::uint64_t{1} << (i % 64);
            // Past 64 changed starts the windows are all counted again: the 65th says so, and
            // the list stays within the room the work reserved.
            if (changed.size() <= 64)
                changed.push_back(i);
        }
        if (right != kNone) {
            const std::uint32_t r = find(static_cast<std::uint32_t>(right));
            // With a wide reach both neighbours may already belong to one event. Joining a root to
            // itself would double its size and clear its start bit.
            if (r != root)
                root = join(root, r);
        }
        largest_ = std::max(largest_, work_.size[root]);
    }

    Curve3NeedleWork& work_;
    const float* columns_;
    std::uint64_t count_;
    std::uint64_t merge_;
    std::uint64_t window_;
    std::uint64_t candidates_ = 0;
    std::uint64_t next_ = 0;
    std::uint32_t largest_ = 0;
};

} // namespace

// Sizes the buffers for up to `columns` columns and must succeed before curve3Needles() gets that
// many. Indices are stored in 32 bits, hence the limit; a request beyond it leaves earlier buffers
// as they were, while a failed allocation drops them.
bool Curve3NeedleWork::reserve(std::uint64_t columns) noexcept
{
    if (columns > 0xffffffffULL)
        return false;
    try {
        const std::size_t n = static_cast<std::size_t>(columns);
        const std::size_t words = (n + 63) / 64;
        heap.assign(n, 0);
        parent.assign(n, 0);
        first.assign(n, 0);
        size.assign(n, 0);
        cut.assign(words, 0);
        starts.assign(words, 0);
        changed.clear();
        // Between two clears cutColumn() adds at most 65 entries, so the list does not allocate
        // during a run.
        changed.reserve(65);
        capacity = columns;
        return true;
    } catch (const std::bad_alloc&) {
        *this = Curve3NeedleWork{};
        return false;
    }
}

// Compares the music's peak-to-loudness ratio with the room between ceiling and target. A ratio of
// 14 with a ceiling of -1 and a target of -14 is 1 dB over the 13 dB of room, which gives needA +
// needB * 1. Negative or non-finite results count as no need.
double curve3NeedDb(const CurveRules& rules, double plrDb, double ceilingDb, double targetLufs)
{
    const double need = rules.needA + rules.needB * (plrDb - (ceilingDb - targetLufs));
    if (!std::isfinite(need))
        return 0.0;
    return std::max(need, 0.0);
}

// Takes a share of the need, weighted by how far the ratio lies into its span. A need of 6 dB, a
// share of 0.5 and a weight of 0.5 want 1.5 dB, before the cap.
double curve3GlueWantDb(const CurveRules& rules, double needDb, double plrDb)
{
    double f = (plrDb - rules.gluePlrFromDb) / rules.gluePlrSpanDb;
    if (!std::isnan(f))
        f = clampTo(f, rules.glueFloor, 1.0);
    const double product = needDb * rules.glueShare * f;
    double want = 0;
    // A NaN on one side yields to the other side; if both are NaN, the check below turns the
    // result into 0.
    if (std::isnan(product))
        want = rules.glueMaxDb;
    else if (std::isnan(rules.glueMaxDb))
        want = product;
    else
        want = std::min(product, rules.glueMaxDb);
    if (!std::isfinite(want))
        return 0.0;
    return std::max(want, 0.0);
}

// Finds the gain reduction the wet path needs so that the blend with the dry path comes down by
// the knob's amount, by solving (1 - mix) + mix * w = 10^(-knob/20) for w. A knob of 3 dB at a mix
// of 0.5 gives w = 0.416, a range of about 7.6 dB.
double curve3GlueRangeDb(double knobDb, double mix, double capDb)
{
    if (!(mix > 0))
        return capDb;
    const double w = (math::exp10(-knobDb / 20.0) - (1.0 - mix)) / mix;
    // The dry path alone is already louder than the wanted result, so no wet reduction reaches it:
    // at a mix of 0.5 that happens beyond about 6 dB. The cap is then the most that can be done.
    if (!(w > 0))
        return capDb;
    const double range = -20.0 * math::log10(std::min(w, 1.0));
    return std::isnan(capDb) ? range : std::min(range, capDb);
}

// Gives the limiter amount planned for a saturation: the base below the soft point, a rising line
// above it. With a soft point of 4, a soft amount of 2 and a slope of 2, a saturation of 6 plans 2
// + 2 / 2 = 3 dB.
double curve3PlanDb(const CurveRules& rules, double saturationDb, double currentDb)
{
    const double s = std::isfinite(saturationDb) ? saturationDb : 0.0;
    if (s < rules.saturationSoftDb - rules.softToleranceDb)
        return rules.limiterBaseDb;
    if (s > rules.saturationSoftDb + rules.softToleranceDb)
        return rules.limiterSoftDb + (s - rules.saturationSoftDb) / rules.saturationSlope;
    if (!std::isfinite(currentDb))
        return rules.limiterBaseDb;
    // Within tolerance of the soft point any amount between base and soft fits the plan, so the
    // current one is kept if it lies there.
    return clampTo(currentDb, rules.limiterBaseDb, rules.limiterSoftDb);
}

std::int64_t curve3FineWidth(double rate, double ms)
{
    const double w = std::floor(ms * 0.001 * rate + 0.5);
    // The negated tests also catch NaN, and the upper bound stays below the 64-bit limit, so the
    // cast is defined. At 44100 Hz, 0.1 ms is 4.41 samples and gives 4.
    if (!(w >= 1.0) || !(w < 9.0e18))
        return 1;
    return static_cast<std::int64_t>(w);
}

// Counts the columns needed for the frames plus x rounded up, including a last partial one: 1000
// frames, x = 2.3 and a width of 100 make 1003 frames and 11 columns. Zero stands for unusable or
// overflowing input as well as for no frames.
std::int64_t curve3ColumnCount(double x, std::int64_t frames, std::int64_t width)
{
    if (width < 1 || frames < 0)
        return 0;
    std::int64_t extra = 0;
    if (std::isfinite(x) && x >= 0) {
        const double e = std::ceil(x);
        if (!(e < 9.0e18))
            return 0;
        extra = static_cast<std::int64_t>(e);
    }
    if (frames > std::numeric_limits<std::int64_t>::max() - extra)
        return 0;
    const std::int64_t f = frames + extra;
    if (f == 0)
        return 0;
    // Adding width - 1 before dividing could overflow near the 64-bit limit; the remainder test
    // cannot.
    return f / width + (f % width != 0 ? 1 : 0);
}

std::uint64_t curve3NeedleBytes(std::uint64_t columns)
{
    // The two bit sets take 16 bytes per started word of 64 columns, and the four 32-bit arrays
    // fit within the 20 per column. For 100 columns the sum is 32 + 2000 + 262144.
    return (columns + 63) / 64 * 16 + 20 * columns + 262144;
}

// Finds the lowest clip level at which events stay short enough and no window holds too many, then
// reads off event rate and length per depth. `rate` is the allowed number of events per second.
// Unusable input, a count beyond the reserved capacity, or a peak that is not positive and finite
// gives back the report as constructed.
Curve3NeedleReport curve3Needles(const CurveRules& rules, const float* columns, std::uint64_t count,
                                 double columnSeconds, double rate, Curve3NeedleWork& work)
{
    Curve3NeedleReport report;
    const double t = columnSeconds;
    if (count == 0 || columns == nullptr || !(rate > 0) || !(t > 0) || count > work.capacity
        || !(rules.curveStepDb > 0))
        return report;
    double peak = -kInf;
    for (std::uint64_t i = 0; i < count; ++i)
        if (!std::isnan(columns[i]))
            peak = std::max(peak, static_cast<double>(columns[i]));
    if (!std::isfinite(peak) || !(peak > 0))
        return report;
    const double deepestDb = std::max(rules.cutMaxDb, 0.0);
    // Columns at or below this level are not cut, so the depth stays within cutMaxDb. A cutMaxDb
    // of 6 puts the floor near half the peak.
    const double floor = peak * math::exp10(-deepestDb / 20.0);

    const double n = static_cast<double>(count);
    // The tiny addition keeps a quotient that rounds to just under a whole number from losing a
    // column.
    const double mergeColumns = std::floor(rules.cutMergeMs * 0.001 / t + 1e-9);
    const std::uint64_t merge = mergeColumns >= n ? count : mergeColumns > 0 ? static_cast<std::uint64_t>(mergeColumns) : 0;
    const double runMax = rules.cutRunMaxMs * 0.001 / t + 1e-9;
    const double windowColumns = clampTo(std::round(rules.cutWindowS / t), 1.0, n);
    const std::uint64_t window = std::isnan(windowColumns) ? 1 : static_cast<std::uint64_t>(windowColumns);
    // Recomputed from whole columns, so that the allowance fits the window that is really counted.
    // Two seconds at 2.5 events per second allow 5, and a sixth start fails.
    const double windowSeconds = static_cast<double>(window) * t;
    const double allowedEvents = std::floor(windowSeconds * rate + 1e-9);
    const std::uint64_t allowed = allowedEvents > 0 ? static_cast<std::uint64_t>(allowedEvents) : 0;

    NeedleEvents events(work, columns, count, merge, window);
    std::vector<std::uint64_t>& changed = work.changed;
    changed.clear();

    // Lower the clip level one distinct column value at a time until the events grow too long
    // or too frequent.
    double threshold = floor;
    events.prepare(floor);
    events.restart();
    while (!events.empty()) {
        const double level = events.top();
        changed.clear();
        events.cutTop(changed);
        if (static_cast<double>(events.largest()) > runMax || events.windowsFail(changed, allowed)) {
            // Clipping at this value cuts only the columns above it, so the level that failed is
            // itself the lowest that still passes. With columns 8, 6 and 5, a failure on cutting 5
            // gives a threshold of 5, and 8 and 6 stay cut. Without a failure the threshold
            // remains the floor.
            threshold = level;
            break;
        }
    }
    report.peakDb = 20.0 * math::log10(peak);
    report.thresholdDb = 20.0 * math::log10(threshold);
    report.cutDb = std::max(0.0, report.peakDb - report.thresholdDb);

    // The event table per cut depth, and the readings at the chosen threshold.
    const double steps = std::floor(deepestDb / rules.curveStepDb + 1e-9) + 1.0;
    // Depth 0 counts too: 6 dB in steps of 0.5 make 13 depths, capped at the size of the report's
    // arrays.
    const std::uint64_t depths = std::min<std::uint64_t>(kCurve3Depths, static_cast<std::uint64_t>(steps));
    report.depths = depths;
    std::uint64_t k = 0;
    bool atThreshold = false;
    // The second pass replays the same cuts from the kept order, this time without limits.
    events.restart();
    changed.clear();
    while (true) {
        // The value about to be cut tells which levels are complete: once it is at or below a
        // level, exactly the columns above that level have been cut. Minus infinity at the end
        // completes the levels that remain.
        const double next = events.empty() ? -kInf : events.top();
        const auto levelAt = [&](std::uint64_t depth) {
            return peak * math::exp10(-static_cast<double>(depth) * rules.curveStepDb / 20.0);
        };
        const bool depthDone = k < depths && next <= levelAt(k);
        const bool thresholdDone = !atThreshold && next <= threshold;
        if (depthDone || thresholdDone) {
            const double rateNow = static_cast<double>(events.mostStarts()) / windowSeconds;
            const double runNow = static_cast<double>(events.largest()) * t * 1000.0;
            // One state can serve several depths when no column value lies between their levels.
            // Depth 0 is read before the first cut.
            for (; k < depths && next <= levelAt(k); ++k) {
                report.eventsPerSecondAt[k] = static_cast<float>(rateNow);
                report.runMsAt[k] = static_cast<float>(runNow);
            }
            if (thresholdDone) {
                report.eventsPerSecond = rateNow;
                report.runMs = runNow;
                atThreshold = true;
            }
        }
        if (events.empty() || (k >= depths && atThreshold))
            break;
        events.cutTop(changed);
        // Nothing reads the list in this pass; clearing it keeps it within its reserved room.
        changed.clear();
    }
    return report;
}

// Estimates what the limiter would read if the loudness were exactly on target, using the slope
// between two solver passes. At -14.4 LUFS and 2.0 dB, with a partner at -13.9 and 2.5 dB, the
// slope is 1, so a target of -14 adds 0.4 dB. Without a usable pair the given reading comes back
// unchanged.
double curve3LimiterAtTarget(const mastering::SolvePassRecord* passes, std::size_t count, double gainDb,
                             double ceilingDb, double limiterDb, double targetLufs)
{
    if (count == 0 || passes == nullptr || !std::isfinite(limiterDb))
        return limiterDb;
    std::size_t own = count;
    // Runs backwards so that the latest pass with exactly this gain and ceiling is taken.
    for (std::size_t i = count; i-- > 0;)
        if (passes[i].gainDb == gainDb && passes[i].ceilingAimDb == ceilingDb) {
            own = i;
            break;
        }
    if (own == count)
        return limiterDb;
    const double loudness = passes[own].integratedLufs;
    if (!std::isfinite(loudness))
        return limiterDb;
    std::size_t partner = count;
    double nearest = kInf;
    for (std::size_t i = 0; i < count; ++i) {
        const mastering::SolvePassRecord& p = passes[i];
        // The partner must share the ceiling, so that the two differ in drive alone, and lie at
        // least 0.05 LU away, because a smaller divisor would blow up small reading differences.
        if (i == own || p.ceilingAimDb != ceilingDb || !std::isfinite(p.limiterP95Db)
            || !std::isfinite(p.integratedLufs) || !(std::fabs(p.integratedLufs - loudness) >= 0.05))
            continue;
        const double away = std::fabs(p.integratedLufs - targetLufs);
        if (partner == count || away < nearest) {
            partner = i;
            nearest = away;
        }
    }
    const double ownReading = passes[own].limiterP95Db;
    if (partner == count || !std::isfinite(ownReading))
        return limiterDb;
    const double slope = (passes[partner].limiterP95Db - ownReading) / (passes[partner].integratedLufs - loudness);
    // A louder pass that limits less gives no usable trend.
    if (!std::isfinite(slope) || slope < 0)
        return limiterDb;
    // The correction is held to 1 dB either way, which bounds the error of a long extrapolation.
    return std::max(0.0, limiterDb + clampTo((targetLufs - loudness) * slope, -1.0, 1.0));
}

namespace {

// Measures how far a try lies outside the tolerance. At an end of the lever a deviation that only
// moving past that end could mend scores 0: with a tolerance of 0.3, -0.8 scores 0.5 in mid-range
// but 0 at u = 0.
double deviationScore(const CurveRules& rules, const CurveTry& t, double uMax)
{
    const double dev = t.deviationDb;
    if (!std::isfinite(dev))
        return kInf;
    if ((t.u <= 0 && dev <= rules.toleranceDb) || (t.u >= uMax && dev > 0))
        return 0.0;
    return std::max(std::fabs(dev) - rules.toleranceDb, 0.0);
}

bool byDeviation(const CurveRules& rules, const CurveTry& c, const CurveTry& b, double uMax)
{
    const double sc = deviationScore(rules, c, uMax);
    const double sb = deviationScore(rules, b, uMax);
    if (sc != sb)
        return sc < sb;
    const bool fc = std::isfinite(c.deviationDb);
    if (fc != std::isfinite(b.deviationDb))
        return fc;
    // An exact tie goes to c, so curve3Best() prefers the later of two equal tries.
    return std::fabs(c.deviationDb) <= std::fabs(b.deviationDb);
}

bool byMiss(const CurveRules& rules, const CurveTry& c, const CurveTry& b, double uMax)
{
    const bool fc = std::isfinite(c.lufsMiss);
    const bool fb = std::isfinite(b.lufsMiss);
    if (fc != fb)
        return fc;
    if (fc && std::fabs(c.lufsMiss) != std::fabs(b.lufsMiss))
        return std::fabs(c.lufsMiss) < std::fabs(b.lufsMiss);
    return byDeviation(rules, c, b, uMax);
}

// Says whether try c should displace the best so far, b. One that met its target with the cut held
// beats one that did not manage both; two such tries are ranked by deviation. Other pairs are
// ranked by loudness miss first.
bool curve3Replaces(const CurveRules& rules, const CurveTry& c, const CurveTry& b, double uMax)
{
    if (c.met && b.met) {
        if (c.cutHeld != b.cutHeld)
            return c.cutHeld;
        return c.cutHeld ? byDeviation(rules, c, b, uMax) : byMiss(rules, c, b, uMax);
    }
    if (c.met)
        return c.cutHeld || byMiss(rules, c, b, uMax);
    if (b.met && b.cutHeld)
        return false;
    return byMiss(rules, c, b, uMax);
}

} // namespace

// Tries over the ceiling are passed over, so the result is -1 if none stayed under it.
std::int32_t curve3Best(const CurveRules& rules, const CurveTry* tries, std::int32_t count, double uMax)
{
    std::int32_t best = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!tries[i].underCeiling)
            continue;
        if (best < 0 || curve3Replaces(rules, tries[i], tries[best], uMax))
            best = i;
    }
    return best;
}

// Judges the latest try and either stops with a reason, repeats the same lever, or aims at a new
// saturation. The tries must be in the order they were made, since the last one is taken as the
// current state. The best try is named in either case.
CurveDecision curve3Decide(const CurveRules& rules, const CurveTry* tries, std::int32_t count, double uMax)
{
    CurveDecision out;
    out.best = count > 0 && tries != nullptr ? curve3Best(rules, tries, count, uMax) : -1;
    if (count < 1 || tries == nullptr) {
        out.stop = 1;
        return out;
    }
    const bool more = count < rules.renders;
    const CurveTry& last = tries[count - 1];
    const double dev = last.deviationDb;
    const double tol = rules.toleranceDb;
    const auto stop = [&](std::uint8_t why) {
        out.stop = why;
        return out;
    };
    // Repeats the render at the same lever, for a try whose loudness or cut had not settled yet.
    const auto sameLever = [&] {
        out.goOn = true;
        out.nextU = last.u;
        return out;
    };
    if (!last.underCeiling || !std::isfinite(dev))
        return stop(1);
    if (!last.met && dev <= tol)
        return more ? sameLever() : stop(1);
    if (std::fabs(dev) <= tol)
        return (last.cutHeld || !more) ? stop(0) : sameLever();
    const bool settled = !more || (last.met && last.cutHeld);
    // The limiter works less than planned, but there is no saturation left to take away. The next
    // test is the mirror case at the upper end.
    if (last.u <= 0 && dev < 0)
        return settled ? stop(3) : sameLever();
    if (dev > 0 && last.u >= uMax)
        return settled ? stop(2) : sameLever();
    if (!more)
        return stop(5);

    // The slope says how much the limiter changes per dB of saturation. The rules' value holds
    // until the latest usable earlier try gives a measured one: a limiter going from 5 to 4 dB
    // while saturation rises from 2 to 4 gives -0.5.
    double h = rules.lever;
    for (std::int32_t j = count - 2; j >= 0; --j) {
        const CurveTry& t = tries[j];
        const double ds = last.saturationDb - t.saturationDb;
        // The glue mix must match, or its effect would be taken for that of saturation; nearly
        // equal saturations would make the quotient unstable.
        if (!t.underCeiling || !t.met || !curveComparable(t, last) || !(std::fabs(t.glueMix - last.glueMix) <= 1e-9)
            || !std::isfinite(t.limiterAtTargetDb) || !std::isfinite(ds) || !(std::fabs(ds) >= 0.05))
            continue;
        h = (last.limiterAtTargetDb - t.limiterAtTargetDb) / ds;
        // More saturation must relieve the limiter by at least minLever, otherwise pushing further
        // is pointless.
        if (h > -rules.minLever)
            return stop(4);
        break;
    }

    // Aim where the limiter would fall to its base along the slope, or meet the plan's upper
    // line above the soft band.
    const double l = std::isfinite(last.saturationDb) ? last.saturationDb : 0.0;
    const double m = last.limiterAtTargetDb;
    const double o = rules.saturationSoftDb;
    // With a limiter at 4 dB, a saturation of 2, a slope of -0.5 and a base of 2, the aim is (2 -
    // 4) / -0.5 + 2 = 6.
    double f = (rules.limiterBaseDb - m) / h + l;
    if (f >= o) {
        // At the soft point the plan steps from base to soft amount. If the predicted limiter
        // there is no higher than the soft amount, the point itself is the aim; otherwise the aim
        // is where the prediction crosses the rising line.
        if (rules.limiterSoftDb >= (o - l) * h + m)
            f = o;
        else
            f = (l * h + rules.limiterSoftDb - o / rules.saturationSlope - m) / (h - 1.0 / rules.saturationSlope);
    }

    // Brackets the aim between the highest saturation that still left too much limiting and the
    // lowest that left too little. Only settled tries comparable with the last one count.
    bool haveLo = false;
    bool haveHi = false;
    double lo = 0, dlo = 0, hi = 0, dhi = 0;
    for (std::int32_t j = 0; j < count; ++j) {
        const CurveTry& t = tries[j];
        if (!t.underCeiling || !t.met || !t.cutHeld || !curveComparable(t, last) || !std::isfinite(t.deviationDb)
            || !std::isfinite(t.saturationDb))
            continue;
        if (t.deviationDb > 0 && t.saturationDb > -1.0 && (!haveLo || t.saturationDb > lo)) {
            haveLo = true;
            lo = t.saturationDb;
            dlo = t.deviationDb;
        }
        if (t.deviationDb < 0 && (!haveHi || t.saturationDb < hi)) {
            haveHi = true;
            hi = t.saturationDb;
            dhi = t.deviationDb;
        }
    }
    // The least step past a known bound is half the predicted move, but not under 0.25 dB: a
    // deviation of 1 at a slope of -0.5 gives 1 dB.
    const double least = std::max(0.25, 0.5 * std::fabs(dev / h));
    if (haveLo && haveHi && hi > lo) {
        // Keeps the aim a tenth of the bracket away from both ends, so that the bracket shrinks
        // noticeably: between 2 and 6 it must lie within 2.4 and 5.6.
        const double c = 0.1 * (hi - lo);
        if (!(f > lo + c && f < hi - c)) {
            // Interpolation would be misled by the plan's step at the soft point, so a bracket
            // that spans it aims there. Otherwise the zero crossing is taken: deviations of 1 at 2
            // and -0.5 at 6 give 4.67.
            if (lo < o - rules.softToleranceDb && hi > o + rules.softToleranceDb)
                f = o;
            else if (dlo - dhi > 0)
                f = lo + dlo * (hi - lo) / (dlo - dhi);
            else
                f = (lo + hi) / 2.0;
        }
        f = clampTo(f, lo + c, hi - c);
    } else if (haveLo) {
        // With no usable bracket, an aim that falls back to or behind a bound already tried is
        // pushed past it.
        if (f <= lo)
            f = lo + least;
        else if (haveHi && f >= hi)
            f = std::max(hi - least, 0.0);
    } else if (haveHi && f >= hi) {
        f = std::max(hi - least, 0.0);
    }

    out.goOn = true;
    // A positive aim is passed on as a saturation only. Zero, negative or non-finite aims mean no
    // saturation, and then the lever is set to 0 as well.
    if (f > 0 && std::isfinite(f)) {
        out.nextSaturationDb = f;
    } else {
        out.nextSaturationDb = 0.0;
        out.nextU = 0.0;
    }
    return out;
}

} // namespace korvane::session::detail
