/*
 * Answers frame-range questions about a trace whose frames are split into nearly equal buckets.
 * bucketStart defines every bucket edge; the range search inverts it, and query groups the buckets
 * found into rows. Results therefore snap outward to bucket edges and may cover more frames than
 * were asked for.
 */
#include "core/master/LandingOps.h"

#include <algorithm>

namespace korvane::session {

namespace {

/** Values per query row. */
constexpr std::size_t kRowValues = 7;
constexpr std::uint32_t kMostRows = 2048;

/** The trace's bucket span is whole and [from, to) lies inside its frames. */
bool rangeFits(const LandingTrace& t, std::uint64_t from, std::uint64_t to)
{
    // An empty range fails, so a fitting one covers at least one bucket.
    return t.buckets > 0 && t.size == t.buckets && t.data != nullptr && from < to && to <= t.endFrame &&
           t.startFrame <= from;
}

/** First and end bucket of a fitting range, by two binary searches over the bucket starts. */
void findBuckets(const LandingTrace& t, std::uint64_t from, std::uint64_t to, std::uint64_t& first,
                 std::uint64_t& end)
{
    // With bucket starts 0, 2, 5, 7 and end 10, the range [3, 6) gives first 1 and end 3, the
    // buckets that span frames 2 to 7.
    const std::uint64_t n = t.buckets;
    // Smallest k with from < start(k + 1).
    std::uint64_t lo = 0;
    std::uint64_t hi = n;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (from < LandingOps::bucketStart(t, mid + 1))
            hi = mid;
        else
            lo = mid + 1;
    }
    first = lo;
    // Smallest k >= first with start(k) >= to.
    hi = n;
    // `lo` stays at the first bucket, so the second search cannot end before it.
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (LandingOps::bucketStart(t, mid) >= to)
            hi = mid;
        else
            lo = mid + 1;
    }
    end = lo;
}

} // namespace

// Ten frames in four buckets give q 2 and r 2, so the starts are 0, 2, 5, 7 and the end is 10.
// Both searches rely on these starts never decreasing.
std::uint64_t LandingOps::bucketStart(const LandingTrace& t, std::uint64_t k)
{
    // Also guards the division by the bucket count below.
    if (t.buckets == 0 || t.endFrame <= t.startFrame)
        return t.startFrame;
    const std::uint64_t n = t.buckets;
    k = std::min(k, n);
    const std::uint64_t span = t.endFrame - t.startFrame;
    const std::uint64_t q = span / n;
    const std::uint64_t r = span % n;
    // k <= n and r < n < 2^32, so k x r stays within 64 bits.
    return t.startFrame + k * q + k * r / n;
}

std::uint64_t LandingOps::bucketRange(const LandingTrace& t, std::uint64_t from, std::uint64_t to)
{
    // A fitting range has an end of at least 1, so a packed answer of 0 can only mean refusal.
    if (!rangeFits(t, from, to))
        return 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    findBuckets(t, from, to, first, end);
    return (end << 32) | first;
}

std::uint32_t LandingOps::query(const LandingTrace& t, std::uint64_t from, std::uint64_t to, std::uint32_t rows,
                                std::span<double> out)
{
    // Unlike bucketRange, this also needs the trace to be ready.
    if (rows < 1 || rows > kMostRows || !t.ready || !rangeFits(t, from, to))
        return 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    findBuckets(t, from, to, first, end);
    if (first == t.buckets || first == end)
        return 0;
    const std::span<const LandingTraceBucket> buckets(t.data, t.size);
    // Looks at the whole trace, not just the range: the unsigned subtraction below would wrap if
    // more frames were excluded than held.
    for (const LandingTraceBucket& b : buckets)
        if (b.frames < b.excluded)
            return 0;
    const std::uint64_t m = end - first;
    // No more rows than buckets, so no row is empty. Five buckets in three rows are split 1, 2, 2.
    const std::uint64_t r = std::min<std::uint64_t>(m, rows);
    // Dividing the size avoids an overflow, and the refusal comes before anything is written.
    if (out.size() / kRowValues < r)
        return 0;
    const std::uint64_t q = m / r;
    const std::uint64_t rest = m % r;
    for (std::uint64_t j = 0; j < r; ++j) {
        const std::uint64_t a = first + j * q + j * rest / r;
        const std::uint64_t b = first + (j + 1) * q + (j + 1) * rest / r;
        bool anyCounted = false;
        double least = 0;
        double largest = 0;
        double weighted = 0;
        std::uint64_t counted = 0;
        std::uint64_t frames = 0;
        std::uint64_t excluded = 0;
        for (std::uint64_t k = a; k < b; ++k) {
            const LandingTraceBucket& bucket = buckets[k];
            const std::uint64_t c = bucket.frames - bucket.excluded;
            // A bucket with no counted frames has no say in the minimum or mean, but its maximum
            // and frame counts still enter the row.
            if (c != 0) {
                // The flag keeps the initial 0 from passing as the least minimum.
                least = anyCounted ? std::min(least, bucket.min) : bucket.min;
                anyCounted = true;
                // Weights by counted frames: 100 at mean 2 and 300 at mean 4 give 3.5, not 3.
                weighted += static_cast<double>(c) * bucket.mean;
                counted += c;
            }
            largest = std::max(largest, bucket.max);
            frames += bucket.frames;
            excluded += bucket.excluded;
        }
        double* row = out.data() + j * kRowValues;
        row[0] = static_cast<double>(bucketStart(t, a));
        row[1] = static_cast<double>(bucketStart(t, b));
        row[2] = least;
        row[3] = largest;
        row[4] = counted == 0 ? 0.0 : weighted / static_cast<double>(counted);
        row[5] = static_cast<double>(frames);
        row[6] = static_cast<double>(excluded);
    }
    return static_cast<std::uint32_t>(r);
}

std::uint32_t LandingOps::query(const LandingTrace& t, std::uint32_t rows, std::span<double> out)
{
    return query(t, t.startFrame, t.endFrame, rows, out);
}

} // namespace korvane::session
