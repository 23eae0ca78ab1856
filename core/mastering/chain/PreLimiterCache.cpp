/*
 * Remembers what a pass produced ahead of the limiter, so that a later pass whose front parameters
 * are the same can take those results over. After prepare and reserve have made room, recorded
 * stores the side results with the parameters as their key, matches decides whether they still
 * apply, and replayed hands them back. The valid flag links these steps: prepare drops it, and
 * recorded sets it once its copies have succeeded.
 */
#include "core/mastering/landing/LoudnessSolver.h"

#include <bit>
#include <cstring>
#include <new>

namespace korvane::mastering {

namespace {

/** Compares values by their bits, so a NaN matches the same NaN and -0 differs from 0. */
struct BitMatch {
    // Once false it stays false, so one BitMatch gathers the verdict of a whole run of
    // comparisons.
    bool same = true;

    // With a plain == a NaN parameter would never equal itself, and a recording made with one
    // could not be matched again.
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

/** The parameters that shape the signal ahead of the limiter, field by field (the pre-limiter
    gain, the limiter and dither sections with their bypasses and the peak-clip values are left
    out: a replay may change them). */
void frontFields(const MasteringChainParams& a, const MasteringChainParams& b, BitMatch& m)
{
    // A new parameter that alters the signal before the limiter must be compared here as well, or
    // a recording made with its old value would still be accepted.
    m(a.inputGainDb, b.inputGainDb);
    for (std::size_t i = 0; i < a.eqBands.size(); ++i) {
        const eq::BandParams& x = a.eqBands[i];
        const eq::BandParams& y = b.eqBands[i];
        m(x.on, y.on);
        m(x.type, y.type);
        m(x.swept, y.swept);
        m(x.bypass, y.bypass);
        m(x.dynOn, y.dynOn);
        m(x.dynRangeDb, y.dynRangeDb);
        m(x.dynThrDb, y.dynThrDb);
        m(x.dynThrAuto, y.dynThrAuto);
        m(x.dynAtk, y.dynAtk);
        m(x.dynRel, y.dynRel);
        for (std::size_t k = 0; k < x.lanes.size(); ++k) {
            m(x.lanes[k].on, y.lanes[k].on);
            m(x.lanes[k].freq, y.lanes[k].freq);
            m(x.lanes[k].Q, y.lanes[k].Q);
            m(x.lanes[k].gainDb, y.lanes[k].gainDb);
            m(x.lanes[k].slope, y.lanes[k].slope);
            m(x.lanes[k].bypass, y.lanes[k].bypass);
        }
    }
    m(a.monoBass.enabled, b.monoBass.enabled);
    m(a.monoBass.frequencyHz, b.monoBass.frequencyHz);
    m(a.monoBass.lowWidth, b.monoBass.lowWidth);
    m(a.stereoAir.enabled, b.stereoAir.enabled);
    m(a.stereoAir.frequencyHz, b.stereoAir.frequencyHz);
    m(a.stereoAir.gainDb, b.stereoAir.gainDb);
    // Settings are compared whether or not their stage is bypassed, so a new ratio on a bypassed
    // compressor still counts as a mismatch.
    const CompressorParams& c = a.compressor;
    const CompressorParams& d = b.compressor;
    m(c.detector, d.detector);
    m(c.link, d.link);
    m(c.rmsWindowMs, d.rmsWindowMs);
    m(c.mode, d.mode);
    m(c.thresholdDb, d.thresholdDb);
    m(c.ratio, d.ratio);
    m(c.kneeDb, d.kneeDb);
    m(c.rangeDb, d.rangeDb);
    m(c.attackMs, d.attackMs);
    m(c.releaseMs, d.releaseMs);
    m(c.makeupDb, d.makeupDb);
    m(c.autoMakeup, d.autoMakeup);
    m(c.lookaheadMs, d.lookaheadMs);
    m(a.clipper.shape, b.clipper.shape);
    m(a.clipper.driveDb, b.clipper.driveDb);
    m(a.clipper.bias, b.clipper.bias);
    m(a.clipper.mix, b.clipper.mix);
    m(a.clipper.outputDb, b.clipper.outputDb);
    m(a.clipper.autoComp, b.clipper.autoComp);
    m(a.clipper.dcBlockHz, b.clipper.dcBlockHz);
    m(a.bypassEq, b.bypassEq);
    m(a.bypassMonoBass, b.bypassMonoBass);
    m(a.bypassCompressor, b.bypassCompressor);
    m(a.bypassClipper, b.bypassClipper);
    m(a.compressorMix, b.compressorMix);
    m(a.startPeakClipCutDb, b.startPeakClipCutDb);
    m(a.startPeakClipPeakDb, b.startPeakClipPeakDb);
    m(a.startPeakClipDelayOnly, b.startPeakClipDelayOnly);
}

/** Copies a trace into one that keeps its bucket room (no allocation once it has grown). */
bool copyTrace(GainReductionTrace& to, const GainReductionTrace& from)
{
    // The records go first because copying them can run out of memory; on failure the remaining
    // fields of the target keep their former values.
    try {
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
    // Invalidated before the room is requested, so matches answers false after a failed prepare as
    // well as after a good one, until something is recorded.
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
    // Growing the containers here spares the recording pass allocations as long as its traces and
    // bins fit. Call it before recorded, since resizing the lanes alters a stored recording
    // without touching the valid flag.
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
    // The chain is identified by its address and is not dereferenced here.
    if (!valid || chain != &forChain)
        return false;
    BitMatch m;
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
    // When the first copy fails the second is skipped, which does no harm because ok then leaves
    // the recording invalid.
    bool ok = copyTrace(glueTrace, candidate.glueTrace) && copyTrace(saturationTrace, candidate.saturationTrace);
    try {
        compressorHistogram = candidate.compressorHistogram;
        lanes = candidate.lanes;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Set last, so a recording that was copied in part is not offered by matches.
    valid = ok;
}

void PreLimiterCache::replayed(PassReadings& readings, LoudnessSolution& candidate) const
{
    // Validity is not checked here, so ask matches first. This mirrors recorded: a result added to
    // one needs adding to the other. The stored copies stay in place, so one recording can serve
    // several passes.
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
