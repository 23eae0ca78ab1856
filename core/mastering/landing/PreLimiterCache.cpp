/*
 * Keeps what a pass measured ahead of the limiter, so that a later pass with the same chain and
 * the same front settings can take it over. prepare makes room for audio and leaves the cache
 * invalid; reserve makes room for the records; recorded stores a pass's figures and makes the
 * cache valid; matches has to agree before replayed copies the figures into another candidate.
 */
#include "core/mastering/chain/FrontFields.h"
#include "core/mastering/landing/LoudnessSolver.h"

#include <bit>
#include <cstring>
#include <new>

namespace korvane::mastering {

namespace {

/** Compares values by their bits, so a NaN matches the same NaN and -0 differs from 0. */
struct BitMatch {
    // Starts true and can only fall, so a single differing field decides the whole comparison.
    bool same = true;

    void operator()(double a, double b)
    {
        same = same && std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }
    void operator()(float a, float b)
    {
        same = same && std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }
    void operator()(std::int32_t a, std::int32_t b) { same = same && a == b; }
    void operator()(bool a, bool b) { same = same && a == b; }
};

/** Copies a trace into one that keeps its bucket room (no allocation once it has grown). */
bool copyTrace(GainReductionTrace& to, const GainReductionTrace& from)
{
    try {
        // assign reuses the room already there and allocates only when the source holds more
        // buckets than fit.
        to.records.assign(from.records.begin(), from.records.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    to.buckets = from.buckets;
    to.active = from.active;
    to.countedFrames = from.countedFrames;
    to.excludedFrames = from.excludedFrames;
    to.endFrame = from.endFrame;
    to.ready = from.ready;
    return true;
}

} // namespace

bool PreLimiterCache::prepare(std::int32_t channels, std::int64_t cacheFrames)
{
    // The old contents are disowned before data is touched, so a failed reserve leaves an invalid
    // cache with 0 frames.
    valid = false;
    chain = nullptr;
    frames = 0;
    if (!data.reserve(channels, cacheFrames))
        return false;
    frames = cacheFrames;
    return true;
}

bool PreLimiterCache::reserve(std::size_t pairs, std::size_t buckets, std::size_t bins)
{
    try {
        lanes.resize(pairs);
        for (LaneRecord& lane : lanes)
            lane.trace.records.reserve(buckets);
        glueTrace.records.reserve(buckets);
        saturationTrace.records.reserve(buckets);
        compressorHistogram.counts.reserve(bins);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool PreLimiterCache::matches(const MasteringChain& forChain, const MasteringChainParams& params) const
{
    // The chain is compared by address, so an equal chain at another address does not match.
    if (!valid || chain != &forChain)
        return false;
    BitMatch m;
    // Only the fields that frontFields visits are compared; a difference in others keeps the cache
    // usable.
    frontFields(key, params, m);
    return m.same;
}

void PreLimiterCache::recorded(const MasteringChain& forChain, const MasteringChainParams& params,
                               const PassReadings& readings, const LoudnessSolution& candidate)
{
    chain = &forChain;
    key = params;
    compressorReduction = readings.compressorReduction;
    laneStatus = candidate.laneStatus;
    bool ok = copyTrace(glueTrace, candidate.glueTrace) && copyTrace(saturationTrace, candidate.saturationTrace);
    try {
        compressorHistogram = candidate.compressorHistogram;
        lanes = candidate.lanes;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // A copy that ran out of memory leaves the cache invalid, and matches then answers false.
    valid = ok;
}

void PreLimiterCache::replayed(PassReadings& readings, LoudnessSolution& candidate) const
{
    readings.compressorReduction = compressorReduction;
    candidate.laneStatus = laneStatus;
    copyTrace(candidate.glueTrace, glueTrace);
    copyTrace(candidate.saturationTrace, saturationTrace);
    try {
        candidate.compressorHistogram = compressorHistogram;
        candidate.lanes = lanes;
    } catch (const std::bad_alloc&) {
    }
}

} // namespace korvane::mastering
