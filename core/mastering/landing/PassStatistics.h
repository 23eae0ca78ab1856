#pragma once

#include "core/mastering/chain/Histogram.h"
#include "core/mastering/landing/LandingRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

namespace korvane::mastering {

/** The q quantile (0..1) of a histogram; false, leaving `out`, when q is outside 0..1, the
    histogram is empty or the quantile falls outside its binned range. */
bool histogramQuantile(const Histogram& histogram, double q, double* out);

/** The summary of a pass statistic. */
struct WindowSummary {
    double mean = 0;
    double p95 = 0;
    double max = 0;
    /** Values above the threshold / all values. */
    double share = 0;
    std::uint64_t count = 0;
    std::uint64_t nonFinite = 0;
    /** Window means above the histogram's range. */
    std::uint64_t above = 0;
    /** No value was non-finite. */
    std::uint8_t valid = 0;
    double quantile = 0;
    double level = 0;
};

/** Exact running statistics of one quantity with a histogram of its windowed means. */
struct WindowStats {
    Histogram* histogram = nullptr;
    std::uint64_t window = 1;
    std::uint64_t windowCount = 0;
    double windowSum = 0;
    double sum = 0;
    double max = 0;
    double threshold = 0;
    std::uint64_t count = 0;
    std::uint64_t finite = 0;
    std::uint64_t nonFinite = 0;
    std::uint64_t aboveThreshold = 0;

    void add(double v);
    /** Adds value(0) .. value(n - 1) in order: the same as adding them one by one. */
    template <typename Value>
    void addRun(std::int64_t n, Value value);
    void closeWindow();

    /** The running figures in locals while values are added (the window's count aside). */
    struct Running {
        double sum, max, windowSum;
        std::uint64_t count, finite, nonFinite, aboveThreshold;
        explicit Running(const WindowStats& w)
            : sum(w.sum), max(w.max), windowSum(w.windowSum), count(w.count), finite(w.finite),
              nonFinite(w.nonFinite), aboveThreshold(w.aboveThreshold)
        {
        }
        void add(double v, double threshold)
        {
            ++count;
            if (std::isfinite(v)) {
                sum += v;
                ++finite;
                max = std::max(max, v);
                if (v > threshold)
                    ++aboveThreshold;
            } else {
                ++nonFinite;
            }
            windowSum += v;
        }
        void store(WindowStats& w) const
        {
            w.sum = sum;
            w.max = max;
            w.windowSum = windowSum;
            w.count = count;
            w.finite = finite;
            w.nonFinite = nonFinite;
            w.aboveThreshold = aboveThreshold;
        }
    };
    /** Closes an open window, then summarises with the quantile at `level`. */
    WindowSummary summary(double level);
};

/** The summary of a gated statistic: the head over the windows that counted. */
struct GatedSummary {
    WindowSummary head;
    std::uint64_t windowsClosed = 0;
    std::uint64_t windowsCounted = 0;
    double gateDb = 0;
};

/** Running statistics whose windows count only when their gate signal rose above a level. */
struct GatedWindowStats {
    Histogram* histogram = nullptr;
    std::uint64_t window = 1;
    std::uint64_t windowCount = 0;
    double threshold = 0;
    double gateDb = 0;
    double gateAmplitude = 0;
    double windowSum = 0;
    double windowFiniteSum = 0;
    double windowMax = 0;
    double windowGate = 0;
    std::uint64_t windowFinite = 0;
    std::uint64_t windowNonFinite = 0;
    std::uint64_t windowAbove = 0;
    double sum = 0;
    double max = 0;
    std::uint64_t windowsClosed = 0;
    std::uint64_t windowsCounted = 0;
    std::uint64_t count = 0;
    std::uint64_t finite = 0;
    std::uint64_t nonFinite = 0;
    std::uint64_t aboveThreshold = 0;

    /** Starts over on `histogram` (its counts cleared, its bins kept) with windows of `window`
        values, a threshold and a gate level in dB. */
    void reset(Histogram* histogram, std::uint64_t window, double threshold, double gateDb);
    void add(double v, double gate);
    /** Adds value(k) with gate(k) for k = 0 .. n - 1 in order: the same as one by one. */
    template <typename Value, typename Gate>
    void addRun(std::int64_t n, Value value, Gate gate);
    void closeWindow();

    /** The open window's figures in locals while values are added (its count aside). */
    struct Running {
        double sum, finiteSum, max, gate;
        std::uint64_t finite, nonFinite, above;
        explicit Running(const GatedWindowStats& w)
            : sum(w.windowSum), finiteSum(w.windowFiniteSum), max(w.windowMax), gate(w.windowGate),
              finite(w.windowFinite), nonFinite(w.windowNonFinite), above(w.windowAbove)
        {
        }
        void add(double v, double g, double threshold)
        {
            sum += v;
            if (std::isfinite(v)) {
                finiteSum += v;
                ++finite;
                max = std::max(max, v);
                if (v > threshold)
                    ++above;
            } else {
                ++nonFinite;
            }
            if (std::isfinite(g))
                gate = std::max(gate, g);
        }
        void store(GatedWindowStats& w) const
        {
            w.windowSum = sum;
            w.windowFiniteSum = finiteSum;
            w.windowMax = max;
            w.windowGate = gate;
            w.windowFinite = finite;
            w.windowNonFinite = nonFinite;
            w.windowAbove = above;
        }
    };
    GatedSummary summary(double level);
};

/** `plain.addRun(n, value)` and `gated.addRun(n, reduction, gate)` in one walk over the n values:
    each statistic sees its values in order and closes its windows where it would alone, and
    the two running sums overlap. */
template <typename Value, typename Reduction, typename Gate>
void addRunsTogether(WindowStats& plain, GatedWindowStats& gated, std::int64_t n, Value value, Reduction reduction,
                     Gate gate);

/** Adds values by position to a trace's buckets; bucket i of U over V positions covers
    [floor(V i / U), floor(V (i + 1) / U)). */
struct TraceCursor {
    GainReductionTrace* trace = nullptr;
    std::uint64_t positions = 0;
    std::uint32_t bucket = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    void start(GainReductionTrace* trace, std::uint64_t positions);
    void add(double v, std::uint64_t position);
    /** Adds `count` values, `perPosition` of them at each position from `position` on, each
        value mapped through `map` (float -> double) first: the same as adding them one by one,
        in a tight loop per bucket. */
    template <typename Map>
    void addRun(const float* values, std::int64_t count, std::int32_t perPosition, std::uint64_t position, Map map);
    /** `a.addRun(aValues, count, perPosition, aPosition, aMap)` and the same of b, in one walk
        where both have buckets to fill: each trace's buckets see their values in order, and the
        two running sums overlap. */
    template <typename MapA, typename MapB>
    static void addRunsTogether(TraceCursor& a, const float* aValues, std::uint64_t aPosition, MapA aMap,
                                TraceCursor& b, const float* bValues, std::uint64_t bPosition, MapB bMap,
                                std::int64_t count, std::int32_t perPosition);

private:
    /** A bucket's figures in locals while values are added. */
    struct Running {
        double max, sum, min;
        std::uint64_t frames, excluded;
        explicit Running(const TraceBucket& b) : max(b.max), sum(b.sum), min(b.min), frames(b.frames), excluded(b.excluded)
        {
        }
        void add(double v)
        {
            if (std::isfinite(v)) {
                if (frames == excluded || v < min)
                    min = v;
                max = std::max(max, v);
                sum += v;
            } else {
                ++excluded;
            }
            ++frames;
        }
        void store(TraceBucket& b) const
        {
            b.max = max;
            b.sum = sum;
            b.min = min;
            b.frames = frames;
            b.excluded = excluded;
        }
    };
    bool fillable(std::int32_t perPosition) const
    {
        return trace != nullptr && trace->buckets != 0 && trace->records.size() >= trace->buckets && perPosition >= 1;
    }
    /** Puts the cursor on the position's bucket, as `add` does, and answers the position at
        which the values stop going to it. */
    std::uint64_t place(std::uint64_t position)
    {
        if (position < begin)
            seek(0);
        while (position >= end && bucket + 1 < trace->buckets)
            seek(bucket + 1);
        return bucket + 1 < trace->buckets ? std::min(end, positions) : positions;
    }
    void seek(std::uint32_t index);
};

template <typename Value>
void WindowStats::addRun(std::int64_t n, Value value)
{
    // The running totals stay in locals; only closing a window needs the members.
    Running r(*this);
    std::uint64_t wc = windowCount;
    for (std::int64_t k = 0; k < n; ++k) {
        r.add(value(k), threshold);
        if (++wc >= window) {
            r.store(*this);
            windowCount = wc;
            closeWindow();
            r.windowSum = windowSum;
            wc = windowCount;
        }
    }
    r.store(*this);
    windowCount = wc;
}

template <typename Value, typename Gate>
void GatedWindowStats::addRun(std::int64_t n, Value value, Gate gate)
{
    Running r(*this);
    std::uint64_t wc = windowCount;
    for (std::int64_t k = 0; k < n; ++k) {
        r.add(value(k), gate(k), threshold);
        if (++wc >= window) {
            r.store(*this);
            windowCount = wc;
            closeWindow();
            r = Running(*this);
            wc = windowCount;
        }
    }
    r.store(*this);
    windowCount = wc;
}

template <typename Value, typename Reduction, typename Gate>
void addRunsTogether(WindowStats& plain, GatedWindowStats& gated, std::int64_t n, Value value, Reduction reduction,
                     Gate gate)
{
    const auto toClose = [](std::uint64_t count, std::uint64_t window) {
        return count < window ? static_cast<std::int64_t>(window - count) : std::int64_t{1};
    };
    for (std::int64_t k = 0; k < n;) {
        // A stretch at whose last value at most a window closes.
        const std::int64_t end =
            k + std::min({n - k, toClose(plain.windowCount, plain.window), toClose(gated.windowCount, gated.window)});
        WindowStats::Running p(plain);
        GatedWindowStats::Running g(gated);
        const double plainThreshold = plain.threshold, gatedThreshold = gated.threshold;
        for (std::int64_t j = k; j < end; ++j) {
            p.add(value(j), plainThreshold);
            g.add(reduction(j), gate(j), gatedThreshold);
        }
        p.store(plain);
        g.store(gated);
        const auto taken = static_cast<std::uint64_t>(end - k);
        plain.windowCount += taken;
        gated.windowCount += taken;
        if (plain.windowCount >= plain.window)
            plain.closeWindow();
        if (gated.windowCount >= gated.window)
            gated.closeWindow();
        k = end;
    }
}

inline void WindowStats::add(double v)
{
    addRun(1, [v](std::int64_t) { return v; });
}

inline void GatedWindowStats::add(double v, double gate)
{
    addRun(1, [v](std::int64_t) { return v; }, [gate](std::int64_t) { return gate; });
}

template <typename Map>
void TraceCursor::addRun(const float* values, std::int64_t count, std::int32_t perPosition, std::uint64_t position,
                         Map map)
{
    if (!fillable(perPosition))
        return;
    std::int64_t i = 0;
    while (i < count && position < positions) {
        const std::uint64_t stop = place(position);
        const std::int64_t take =
            std::min<std::int64_t>(count - i, static_cast<std::int64_t>(stop - position) * perPosition);
        TraceBucket& b = trace->records[bucket];
        Running r(b);
        for (std::int64_t k = 0; k < take; ++k)
            r.add(map(values[i + k]));
        r.store(b);
        i += take;
        position += static_cast<std::uint64_t>((take + perPosition - 1) / perPosition);
        if (take % perPosition != 0)
            break; // ran out of values in the middle of a position
    }
}

template <typename MapA, typename MapB>
void TraceCursor::addRunsTogether(TraceCursor& a, const float* aValues, std::uint64_t aPosition, MapA aMap,
                                  TraceCursor& b, const float* bValues, std::uint64_t bPosition, MapB bMap,
                                  std::int64_t count, std::int32_t perPosition)
{
    std::int64_t i = 0;
    if (a.fillable(perPosition) && b.fillable(perPosition) && a.trace != b.trace) {
        while (i < count && aPosition < a.positions && bPosition < b.positions) {
            const std::uint64_t aStop = a.place(aPosition);
            const std::uint64_t bStop = b.place(bPosition);
            // A stretch that stays in one bucket of each; it ends in the middle of a position
            // only where the values do, for both.
            const std::int64_t take = std::min({count - i, static_cast<std::int64_t>(aStop - aPosition) * perPosition,
                                                static_cast<std::int64_t>(bStop - bPosition) * perPosition});
            TraceBucket& aBucket = a.trace->records[a.bucket];
            TraceBucket& bBucket = b.trace->records[b.bucket];
            Running ra(aBucket);
            Running rb(bBucket);
            for (std::int64_t k = 0; k < take; ++k) {
                ra.add(aMap(aValues[i + k]));
                rb.add(bMap(bValues[i + k]));
            }
            ra.store(aBucket);
            rb.store(bBucket);
            i += take;
            const auto advance = static_cast<std::uint64_t>((take + perPosition - 1) / perPosition);
            aPosition += advance;
            bPosition += advance;
            if (take % perPosition != 0)
                return;
        }
    }
    // The rest (all of it where a walk together cannot run), each alone.
    if (i < count) {
        a.addRun(aValues + i, count - i, perPosition, aPosition, aMap);
        b.addRun(bValues + i, count - i, perPosition, bPosition, bMap);
    }
}

/** Prepares and finishes one trace in budgeted units; only `grow` allocates. */
struct TraceFill {
    GainReductionTrace* trace = nullptr;
    std::uint64_t frames = 0;
    std::uint64_t framesPerBucket = 0;
    /** 0 dropping old buckets, 1 reserving, 2 appending, 3 ready. */
    std::uint8_t stage = 0;
    std::uint64_t units = 0;
    std::uint32_t cursor = 0;
    std::uint64_t counted = 0;
    std::uint64_t excluded = 0;

    /** Starts preparing `trace` over `frames` frames with the asked bucket count, kept within
        1..65536 and at most one bucket per frame (0 buckets without frames). */
    void start(GainReductionTrace* trace, std::uint32_t buckets, std::uint64_t frames);
    /** The bucket count `start` gives a trace of `frames` frames for the asked count. */
    static std::uint32_t bucketsFor(std::uint32_t buckets, std::uint64_t frames);
    /** True once the trace holds its bucket count of zeroed buckets. False as well when the
        room cannot be had. */
    bool grow(std::int64_t units);
    /** Turns sums into means; true once the trace is ready. */
    bool finish(std::int64_t units);
    bool failed = false;
};

/** Integrated loudness of 400 ms block mean squares by the two gates; -120 when nothing counts. */
double integratedNow(std::span<const double> blockPowers);

} // namespace korvane::mastering
