/*
 * Collects running figures about a pass: totals with a histogram of window means, the same gated
 * by a second signal, per-bucket traces, and an integrated loudness. Values come in through the
 * header's templates, which call closeWindow as each window fills; summary closes a partial last
 * window before reading totals and histogram together. A trace needs TraceFill::start first, which
 * sets its bucket count, then grow until it answers true, then values through TraceCursor.
 * TraceFill::finish comes after the last value, since it replaces each bucket's sum with a mean.
 */
#include "core/mastering/landing/PassStatistics.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace korvane::mastering {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLog2Of10 = 3.321928094887362;

/** The head of a summary from totals and the histogram of the window means. */
WindowSummary summarise(const Histogram* h, double level, double sum, double max, std::uint64_t count,
                        std::uint64_t finite, std::uint64_t nonFinite, std::uint64_t aboveThreshold, bool anyWindow)
{
    WindowSummary s;
    s.count = count;
    s.nonFinite = nonFinite;
    s.above = h != nullptr ? h->above : 0;
    s.level = level;
    s.quantile = kNaN;
    double p95 = 0;
    // On this early return mean, p95, max, share and valid stay 0, while count, nonFinite, above
    // and level are already filled in. It is also taken when the 95 % rank lies outside the binned
    // range.
    if (!anyWindow || count == 0 || h == nullptr || h->count == 0 || !histogramQuantile(*h, 0.95, &p95))
        return s;
    // The mean divides by the finite values only, while share below divides by all values,
    // non-finite ones included.
    s.mean = finite > 0 ? sum / static_cast<double>(finite) : 0.0;
    s.p95 = p95;
    s.max = max;
    s.share = static_cast<double>(aboveThreshold) / static_cast<double>(count);
    double q = 0;
    // A level outside (0, 1], or a rank outside the bins, leaves quantile NaN without touching the
    // rest of the summary.
    if (level > 0 && level <= 1 && histogramQuantile(*h, level, &q))
        s.quantile = q;
    s.valid = nonFinite == 0 ? 1 : 0;
    return s;
}

} // namespace

bool histogramQuantile(const Histogram& h, double q, double* out)
{
    // The negated form also turns away a NaN q, for which both comparisons are false.
    if (!(q >= 0 && q <= 1))
        return false;
    // Non-finite entries take part in the rank but sit in no bin, so a rank that only they could
    // fill runs through the loop below and answers false.
    const std::uint64_t n = h.count + h.nonFinite;
    if (h.count == 0 || n == 0 || h.counts.empty())
        return false;
    const double top = h.from + static_cast<double>(h.counts.size()) * h.step;
    const auto inside = [&](double v) { return v >= h.from && v < top; };
    // The rank counts from 1. With n = 50 and q = 0.95, ceil(47.5) gives rank 48; q = 0 would give
    // 0 and is raised to 1.
    const std::uint64_t r =
        std::min<std::uint64_t>(n, std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(n)))));
    // Ranks held by the smallest value are answered exactly instead of by a bin's middle.
    if (h.below == 0 && r <= h.minCount && inside(h.min)) {
        *out = h.min;
        return true;
    }
    // The same at the top: with n = 100 and maxCount = 3, ranks 98 to 100 answer the exact
    // maximum.
    if (h.above == 0 && r > n - h.maxCount && inside(h.max)) {
        *out = h.max;
        return true;
    }
    std::uint64_t running = h.below;
    // The rank falls among the values below the bins, whose sizes are unknown here.
    if (running >= r)
        return false;
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
        running += h.counts[i];
        if (running >= r) {
            // The answer is the bin's middle, held within the values seen. From 0 with step 0.5,
            // bin 3 gives 1.75, but a maximum of 1.6 pulls it down to 1.6.
            const double v = h.from + (static_cast<double>(i) + 0.5) * h.step;
            *out = std::clamp(v, h.min, h.max);
            return true;
        }
    }
    return false;
}

void WindowStats::closeWindow()
{
    if (windowCount == 0)
        return;
    // windowSum includes non-finite values, so one NaN in a window makes the whole window's mean
    // NaN.
    if (histogram != nullptr)
        histogram->add(windowSum / static_cast<double>(windowCount));
    windowCount = 0;
    windowSum = 0;
}

WindowSummary WindowStats::summary(double level)
{
    // A partial last window enters the histogram as one mean, with the same weight as a full
    // window.
    if (windowCount > 0)
        closeWindow();
    return summarise(histogram, level, sum, max, count, finite, nonFinite, aboveThreshold, true);
}

void GatedWindowStats::reset(Histogram* h, std::uint64_t w, double t, double gate)
{
    *this = GatedWindowStats{};
    histogram = h;
    window = std::max<std::uint64_t>(1, w);
    threshold = t;
    gateDb = gate;
    // The exponent of ten for the gate: -60 dB gives -3 and an amplitude of 0.001. The branches
    // below answer directly where the power would leave the range of a double; a NaN gate becomes
    // infinity, which no window can exceed.
    const double e = gate / 20;
    if (gate == -kInf)
        gateAmplitude = 0;
    else if (std::isnan(gate) || gate == kInf || e >= 308.26)
        gateAmplitude = kInf;
    else if (e <= -324)
        gateAmplitude = 0;
    else
        gateAmplitude = math::exp2(e * kLog2Of10);
    if (h != nullptr) {
        std::fill(h->counts.begin(), h->counts.end(), 0);
        h->count = h->above = h->below = h->nonFinite = h->minCount = h->maxCount = 0;
        h->min = h->max = h->sum = 0;
        h->any = false;
    }
}

void GatedWindowStats::closeWindow()
{
    if (windowCount == 0)
        return;
    ++windowsClosed;
    // The comparison is strict, so even with an amplitude of 0 a window whose gate never rose
    // above 0 is dropped. The open window's figures reach the totals only here, so a dropped
    // window leaves no trace but windowsClosed.
    if (windowGate > gateAmplitude) {
        ++windowsCounted;
        if (histogram != nullptr)
            histogram->add(windowSum / static_cast<double>(windowCount));
        sum += windowFiniteSum;
        count += windowCount;
        finite += windowFinite;
        nonFinite += windowNonFinite;
        aboveThreshold += windowAbove;
        if (windowFinite > 0)
            max = std::max(max, windowMax);
    }
    windowCount = 0;
    windowSum = windowFiniteSum = windowMax = windowGate = 0;
    windowFinite = windowNonFinite = windowAbove = 0;
}

GatedSummary GatedWindowStats::summary(double level)
{
    if (windowCount > 0)
        closeWindow();
    GatedSummary s;
    s.head = summarise(histogram, level, sum, max, count, finite, nonFinite, aboveThreshold, windowsCounted > 0);
    s.windowsClosed = windowsClosed;
    s.windowsCounted = windowsCounted;
    s.gateDb = gateDb;
    return s;
}

void TraceCursor::start(GainReductionTrace* t, std::uint64_t v)
{
    trace = t;
    positions = v;
    seek(0);
}

void TraceCursor::seek(std::uint32_t index)
{
    bucket = index;
    // The bucket count is read from the trace, so it must be set before the cursor starts.
    const std::uint64_t u = trace != nullptr ? trace->buckets : 0;
    if (u == 0) {
        begin = end = 0;
        return;
    }
    // floor(V i / U) without overflow for any V below 2^64 / 65536.
    begin = positions / u * index + positions % u * index / u;
    // For 10 positions in 4 buckets, bucket 1 begins at 2 + 2 / 4 = 2 and ends at 4 + 4 / 4 = 5.
    end = positions / u * (index + 1) + positions % u * (index + 1) / u;
}

void TraceCursor::add(double v, std::uint64_t position)
{
    if (trace == nullptr || trace->buckets == 0 || trace->records.size() < trace->buckets || position >= positions)
        return;
    // Going back restarts from bucket 0 and walks forward, so rising positions are the cheap
    // order.
    if (position < begin)
        seek(0);
    while (position >= end && bucket + 1 < trace->buckets)
        seek(bucket + 1);
    TraceBucket& b = trace->records[bucket];
    if (std::isfinite(v)) {
        // Until a finite value arrives, min holds no measured value, so the first one replaces it
        // whatever its size.
        const bool first = b.frames == b.excluded;
        if (first || v < b.min)
            b.min = v;
        b.max = std::max(b.max, v);
        b.sum += v;
    } else {
        ++b.excluded;
    }
    ++b.frames;
}

void TraceFill::start(GainReductionTrace* t, std::uint32_t buckets, std::uint64_t f)
{
    trace = t;
    frames = f;
    stage = 0;
    units = 0;
    cursor = 0;
    counted = excluded = 0;
    failed = false;
    trace->buckets = bucketsFor(buckets, f);
    trace->active = false;
    trace->countedFrames = trace->excludedFrames = 0;
    trace->endFrame = f;
    trace->ready = false;
    framesPerBucket = trace->buckets == 0 ? 0 : f / trace->buckets;
}

std::uint32_t TraceFill::bucketsFor(std::uint32_t buckets, std::uint64_t f)
{
    // Raising to 1 comes before the cap by frames, so no frames still gives 0 buckets; 1000
    // buckets over 300 frames become 300.
    std::uint64_t n = std::max<std::uint64_t>(buckets, 1);
    n = std::min<std::uint64_t>(n, f);
    n = std::min<std::uint64_t>(n, 65536);
    return static_cast<std::uint32_t>(n);
}

bool TraceFill::grow(std::int64_t u)
{
    if (trace == nullptr || failed)
        return false;
    while (u > 0 && stage < 3) {
        if (stage == 0) {
            if (trace->records.empty()) {
                stage = 1;
                continue;
            }
            // Old buckets are dropped one per unit, so that the later resize creates every bucket
            // afresh.
            trace->records.pop_back();
            --u;
            ++units;
        } else if (stage == 1) {
            try {
                trace->records.reserve(trace->buckets);
            } catch (const std::bad_alloc&) {
                failed = true;
                return false;
            }
            --u;
            ++units;
            stage = 2;
        } else {
            const std::uint64_t missing = trace->buckets - trace->records.size();
            const std::uint64_t n = std::min<std::uint64_t>(missing, static_cast<std::uint64_t>(u));
            trace->records.resize(trace->records.size() + n); // within the reserved room: no allocation
            u -= static_cast<std::int64_t>(n);
            units += n;
            if (trace->records.size() == trace->buckets)
                stage = 3;
        }
    }
    return stage == 3;
}

bool TraceFill::finish(std::int64_t u)
{
    if (trace == nullptr || stage != 3)
        return false;
    // A repeated call must not divide the sums a second time.
    if (trace->ready)
        return true;
    const std::uint32_t count = trace->buckets;
    const std::uint64_t last = std::min<std::uint64_t>(count, cursor + static_cast<std::uint64_t>(std::max<std::int64_t>(u, 0)));
    for (; cursor < last; ++cursor) {
        TraceBucket& b = trace->records[cursor];
        const std::uint64_t good = b.frames - b.excluded;
        b.sum = good > 0 ? b.sum / static_cast<double>(good) : 0.0;
        counted += b.frames;
        excluded += b.excluded;
    }
    if (cursor < count)
        return false;
    trace->countedFrames = counted;
    trace->excludedFrames = excluded;
    trace->active = excluded == 0 && counted > 0;
    trace->ready = true;
    return true;
}

double integratedNow(std::span<const double> blocks)
{
    // This is -70 LUFS as a power: 10 * -6.9309 - 0.691 = -70.
    const double absoluteGate = math::exp10(-6.9309);
    double sum = 0;
    std::uint64_t n = 0;
    for (double p : blocks)
        if (std::isfinite(p) && p > absoluteGate) {
            sum += p;
            ++n;
        }
    if (n == 0)
        return -120.0;
    // A tenth of the mean is 10 dB below it. Powers 1 and 0.01 average 0.505, so the gate of
    // 0.0505 drops the second and the result is -0.691.
    const double relativeGate = 0.1 * (sum / static_cast<double>(n));
    double gated = 0;
    std::uint64_t m = 0;
    for (double p : blocks)
        if (std::isfinite(p) && p > absoluteGate && p > relativeGate) {
            gated += p;
            ++m;
        }
    const double mean = m > 0 ? gated / static_cast<double>(m) : 0.0;
    return mean > 1e-12 ? 10 * math::log10(mean) - 0.691 : -120.0;
}

} // namespace korvane::mastering
