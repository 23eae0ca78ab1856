/*
 * Turns a finished band-crest analyser into sliding master blocks and decides whether they count.
 * The feeding side trims each rendered slice with the span function; once the analyser has
 * finished, the verdict checks its data, the room for blocks and the source's own crest, and the
 * block writer then fills one record per start hop. Nothing is kept between calls: everything is
 * read from the analyser and the arguments.
 */
#include "core/master/LateCrest.h"

#include <algorithm>

namespace korvane::session::detail {
namespace {

std::uint64_t hopsOf(const analysis::BandCrest& crest)
{
    // The stored count is capped by the whole records the vector holds, so readers indexing below
    // this result stay inside it.
    return std::min<std::uint64_t>(crest.recordsStored, crest.records.size() / kCrestRecordValues);
}

std::uint64_t plainHopsOf(const analysis::BandCrest& crest)
{
    return std::min<std::uint64_t>({crest.plainHopsStored, crest.plainPeaks.size(), crest.plainMeanSquares.size()});
}

bool valid(const analysis::BandCrest& crest) { return crest.prepared && crest.finished; }

} // namespace

RenderedSpan renderedSpan(std::int64_t pushed, std::int64_t n, std::int64_t latency, std::int64_t total)
{
    RenderedSpan s;
    // With latency 300 and total 1200, a slice of 1024 from 0 skips 300 and keeps 724; the next,
    // from 1024, skips 0 and keeps 176, giving 900 source frames.
    s.skip = std::max<std::int64_t>(0, std::min(latency - pushed, n));
    s.keep = std::max<std::int64_t>(0, std::min(total - pushed, n) - s.skip);
    return s;
}

std::uint64_t lateCrestBlocks(const analysis::BandCrest& crest, std::int32_t blockHops)
{
    const std::uint64_t hops = hopsOf(crest);
    // Fewer hops than one block must stop here, as the unsigned subtraction below would wrap. Ten
    // hops in blocks of 4 give 7.
    if (!valid(crest) || blockHops < 1 || hops < static_cast<std::uint64_t>(blockHops))
        return 0;
    return hops - static_cast<std::uint64_t>(blockHops) + 1;
}

LateCrestVerdict lateCrestVerdict(const analysis::BandCrest& crest, std::int32_t blockHops,
                                  std::uint64_t sourceFrames, std::uint64_t capacity, const SourceCrestState& source)
{
    LateCrestVerdict v;
    // Tested first, so non-finite input is reported even when the analyser is also unfinished or
    // too short.
    if (crest.nonFiniteSamples > 0 || crest.nonFiniteBandValues > 0) {
        v.reason = MeasurementReason::nonFinite;
        return v;
    }
    if (!valid(crest) || blockHops < 1 || hopsOf(crest) < static_cast<std::uint64_t>(blockHops)) {
        v.reason = MeasurementReason::tooShort;
        return v;
    }
    const bool framesMatch = crest.recordsDropped == 0 && crest.framesFed == sourceFrames;
    if (!framesMatch || lateCrestBlocks(crest, blockHops) > capacity) {
        v.reason = MeasurementReason::nonFinite;
        return v;
    }
    // Set before the source is considered: the master's blocks get written even when the source's
    // crest is pending, failed or incompatible.
    v.records = true;
    if (source.state == MeasurementStatus::ready) {
        if (source.compatible) {
            v.state = code(MeasurementStatus::ready);
            v.reason = MeasurementReason::none;
        } else
            v.reason = MeasurementReason::unsupported;
    } else if (source.state == MeasurementStatus::pending) {
        v.state = code(MeasurementStatus::pending);
        v.reason = MeasurementReason::pending;
    } else
        v.reason = source.reason;
    return v;
}

void writeCrestBlock(const analysis::BandCrest& crest, std::int32_t blockHops, std::uint64_t b,
                     std::span<double> out)
{
    // A negative block length counts as zero, which yields an empty block of zeros instead of a
    // huge unsigned end.
    const std::uint64_t from = b, to = b + static_cast<std::uint64_t>(std::max(blockHops, 0));
    const std::uint64_t hops = std::min(to, hopsOf(crest));
    const std::uint64_t plain = std::min(to, plainHopsOf(crest));
    for (std::uint64_t band = 0; band < 5; ++band) {
        double peak = 0.0, sum = 0.0;
        std::int64_t samples = 0;
        for (std::uint64_t h = from; h < hops; ++h) {
            const double* r = crest.records.data() + h * kCrestRecordValues;
            peak = std::max(peak, r[2 * band]);
            sum += r[2 * band + 1];
            if (h < crest.recordCounts.size())
                samples += crest.recordCounts[h];
        }
        // Dividing summed values by summed samples weights each hop by its sample count.
        double level = samples > 0 ? sum / static_cast<double>(samples) : 0.0;
        // The last band also takes the plain peaks into its maximum, but its level is replaced by
        // the unweighted mean of the plain mean squares.
        if (band == 4) {
            double levels = 0.0;
            std::uint64_t counted = 0;
            for (std::uint64_t h = from; h < plain; ++h) {
                peak = std::max(peak, crest.plainPeaks[h]);
                levels += crest.plainMeanSquares[h];
                ++counted;
            }
            level = counted > 0 ? levels / static_cast<double>(counted) : 0.0;
        }
        out[2 * band] = peak;
        out[2 * band + 1] = level;
    }
}

} // namespace korvane::session::detail
