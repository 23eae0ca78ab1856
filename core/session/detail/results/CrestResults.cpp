/*
 * Condenses the per-hop records of a band crest analyser into overlapping blocks of hops and
 * judges which blocks and bands are active. The block count fixes how many rows are reserved, and
 * each row is then summed afresh from its hops. The plain mean squares of the rows feed the
 * programme level, which yields an activity threshold as a power, so the block rows have to come
 * before the threshold and the threshold before the activity rows.
 */
#include "core/session/detail/results/CrestResults.h"

#include "core/math/math.h"
#include "core/planner/Readings.h"
#include "core/planner/Rules.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {

namespace {

bool valid(const analysis::BandCrest& crest)
{
    return crest.prepared && crest.finished;
}

std::uint64_t hops(const analysis::BandCrest& crest)
{
    return crest.recordsStored;
}

std::uint64_t blockHops(const analysis::BandCrest& crest)
{
    // At least 1, so a block is never empty.
    return static_cast<std::uint64_t>(std::max(crest.configured.blockHops, 1));
}

/** Hops with a plain peak and mean square. */
std::uint64_t basePeakHops(const analysis::BandCrest& crest)
{
    return std::min(crest.plainHopsStored, crest.capacity);
}

double engineCrest(const char* key)
{
    return numberAt(rules().engine.find("crest").find(key));
}

} // namespace

std::uint64_t CrestResults::blockCount(const analysis::BandCrest& crest)
{
    const std::uint64_t h = hops(crest);
    const std::uint64_t b = blockHops(crest);
    // The test of h against b comes before the unsigned subtraction, which would otherwise wrap.
    // Ten hops in blocks of four give 7 rows.
    return valid(crest) && h >= b ? h - b + 1 : 0;
}

void CrestResults::write(MeasurementStore& store, const analysis::BandCrest& crest, std::uint64_t frames,
                         std::uint32_t sampleRate)
{
    const auto none = MeasurementReason::none;
    const auto put = [&](const char* name, double value) { store.number(name, value, -1, none, 0); };
    const std::uint64_t k = blockCount(crest);
    put("sampleRate", crest.rate);
    put("hopSamples", crest.hopFrames);
    put("blockHops", crest.configured.blockHops);
    put("blockCount", static_cast<double>(k));
    put("basePeakHops", static_cast<double>(basePeakHops(crest)));
    put("droppedHops", static_cast<double>(crest.recordsDropped));
    put("samplesProcessed", static_cast<double>(crest.framesFed));
    put("nonFiniteSamples", static_cast<double>(crest.nonFiniteSamples));
    put("overflowedSamples", static_cast<double>(crest.nonFiniteBandValues));
    put("narrowedSamples", static_cast<double>(crest.partialChannelFrames));
    put("widestChannels", crest.maxChannels);
    put("firstNonFiniteAt", static_cast<double>(crest.firstNonFiniteFrame));
    // Non-finite or overflowed values take precedence over a run that is too short here, while
    // reasonOf tests the short run first.
    const double invalid = crest.nonFiniteSamples > 0 || crest.nonFiniteBandValues > 0 ? 2.0
                           : !valid(crest) || hops(crest) < blockHops(crest)          ? 1.0
                                                                                       : 0.0;
    put("invalidReason", invalid);
    for (int e = 0; e < 3; ++e)
        store.number("bandEdgeHz", crest.configured.bandEdgesHz[static_cast<std::size_t>(e)], e, none, 0);
    put("configuredHopMs", crest.configured.hopMs);
    put("configuredProgrammeFloorDb", crest.configured.floorDb);
    put("bandShareFloorDb", crest.configured.bandShareFloorDb);

    const bool complete = crest.recordsDropped == 0;
    const MeasurementGrid grid{0, static_cast<std::uint64_t>(std::max(crest.hopFrames, 0)), frames,
                               static_cast<std::int32_t>(sampleRate)};
    store.array("blocks", kBlockColumns, k, k, complete, grid);
    store.array("active", kActiveColumns, k, k, complete, grid);
    store.array("oversampledMeanSquare", 1, k, k, complete, grid);
}

void CrestResults::blockRow(const analysis::BandCrest& crest, std::uint64_t j, double* block, double* meanSquare)
{
    // Both outputs are cleared first, since the peaks below grow from 0 and a row past the end has
    // to stay all zero.
    std::fill(block, block + kBlockColumns, 0.0);
    *meanSquare = 0.0;
    if (j >= blockCount(crest))
        return;
    const std::uint64_t end = j + blockHops(crest);
    const std::uint64_t based = basePeakHops(crest);
    double sums[5] = {};
    double samples = 0.0;
    double plainSum = 0.0;
    std::uint64_t plainHops = 0;
    for (std::uint64_t h = j; h < end; ++h)
    {
        // A record holds five pairs of a peak and a sum: four bands, then the whole signal at 8
        // and 9. The whole-signal sum ends in meanSquare, not in block[9], which takes the plain
        // mean square.
        const double* record = crest.records.data() + analysis::BandCrest::kRecordValues * h;
        for (std::size_t b = 0; b < 4; ++b)
            if (record[2 * b] > block[2 * b])
                block[2 * b] = record[2 * b];
        if (record[8] > block[8])
            block[8] = record[8];
        for (std::size_t b = 0; b < 5; ++b)
            sums[b] += record[2 * b + 1];
        samples += static_cast<double>(crest.recordCounts[static_cast<std::size_t>(h)]);
        // Plain values may cover fewer hops than the records, so they are averaged over their own
        // hop count.
        if (h < based)
        {
            const double peak = crest.plainPeaks[static_cast<std::size_t>(h)];
            if (peak > block[8])
                block[8] = peak;
            plainSum += crest.plainMeanSquares[static_cast<std::size_t>(h)];
            ++plainHops;
        }
    }
    // Dividing by the block's total sample count weighs hops of unequal length by their samples;
    // with no samples the means stay 0.
    if (samples != 0.0)
    {
        for (std::size_t b = 0; b < 4; ++b)
            block[2 * b + 1] = sums[b] / samples;
        *meanSquare = sums[4] / samples;
    }
    block[9] = plainHops != 0 ? plainSum / static_cast<double>(plainHops) : 0.0;
}

bool CrestResults::countsForProgramme(double plainMeanSquare)
{
    static const double floor = math::exp10(-7.0);
    return std::isfinite(plainMeanSquare) && plainMeanSquare >= floor;
}

double CrestResults::programme(MeasurementStore& store, double programmeSum, std::uint64_t programmeBlocks)
{
    const double p = programmeBlocks != 0
                         ? 10.0 * math::log10(programmeSum / static_cast<double>(programmeBlocks))
                         : -200.0;
    // The activity floor follows the programme level down until floorDb stops it. If
    // belowMeanSquareDb were 10 and floorDb -60, a sum of 0.04 over 4 blocks would give -20 dB, a
    // floor of -30 dB and a returned power of 0.001.
    const double a = std::max(p - engineCrest("belowMeanSquareDb"), engineCrest("floorDb"));
    store.number("programmeMeanSquareDb", p, -1,
                 programmeBlocks != 0 ? MeasurementReason::none : MeasurementReason::noSignal, 0);
    store.number("activityFloorDb", a, -1, MeasurementReason::none, 0);
    return math::exp10(a / 10.0);
}

void CrestResults::activityRow(const analysis::BandCrest& crest, const double* block, double meanSquare,
                               double activityPower, double* out)
{
    // Turned into a power ratio once for the four bands. A bandShareFloorDb of -20 is a share of
    // 0.01, so at a mean square of 0.5 a band needs 0.005.
    const double share = math::exp10(crest.configured.bandShareFloorDb / 10.0);
    // The block is judged on its plain mean square, the quantity the programme level is built
    // from, and a band can't be active in an inactive block.
    const bool active = activityPower <= block[9];
    for (std::size_t b = 0; b < 4; ++b)
        out[b] = meanSquare > 0.0 && active && meanSquare * share <= block[2 * b + 1] ? 1.0 : 0.0;
    out[4] = active ? 1.0 : 0.0;
}

MeasurementReason CrestResults::reasonOf(const analysis::BandCrest& crest)
{
    // This condition holds exactly when blockCount is 0.
    if (!valid(crest) || hops(crest) < blockHops(crest))
        return MeasurementReason::tooShort;
    if (crest.nonFiniteSamples > 0 || crest.nonFiniteBandValues > 0)
        return MeasurementReason::nonFinite;
    return MeasurementReason::none;
}

} // namespace korvane::session::detail
