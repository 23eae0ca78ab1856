/*
 * Turns a topology, channel count and rate into buffer sizes and latencies, and turns such a plan
 * into a byte count, all without allocating. Validation comes first, then each enabled stage fills
 * its own fields and adds its delay to the total. Stages that are off keep the plan's start
 * values, which the byte count relies on to add nothing for them. A size changed in the planning
 * step therefore has to be matched in storageBytes.
 */
#include "core/mastering/chain/MasteringChain.h"

#include "core/mastering/clipper/Clipper.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

// Negative values become 0 rather than wrapping to huge unsigned sizes.
std::uint64_t u64(std::int64_t v) { return static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)); }

/** Ring samples of a stage's dry path: its latency (below 1 counts as 0) plus two per channel. */
std::uint64_t dryRing(std::int32_t channels, std::int32_t latency)
{
    return u64(channels) * (u64(std::max(latency, 0)) + 2);
}

/** A dry path's floats as the byte count takes them: the ring from 3 samples, the block from 2. */
std::uint64_t dryFloats(std::uint64_t ring, std::uint64_t block)
{
    // The thresholds make the start values of a stage that is off, ring 2 and block 1, count as
    // nothing.
    return (ring >= 3 ? ring : 0) + (block >= 2 ? block : 0);
}

// Positions are added to the float counts because the callers multiply the whole sum by 4 bytes.
std::uint64_t storageFloats(const korvane::dsp::OversamplerStorage& s)
{
    return u64(s.prototypeFloats) + u64(s.phaseTableFloats) + u64(s.upHistoryFloats) +
           u64(s.downHistoryFloats) + u64(s.upPositions) + u64(s.downPositions) +
           u64(s.cascadeCoefficientFloats) + u64(s.cascadeStateFloats) + u64(s.cascadeScratchFloats) +
           u64(s.cascadePositions);
}

} // namespace

bool MasteringChain::sizeTopology(std::int32_t channels, const MasteringChainConfig& t,
                                  MasteringChainPlan& out, double rate)
{
    // The negated comparison also refuses a NaN rate.
    if (!(rate >= 8000.0) || std::isinf(rate) || rate > 3000000.0)
        return false;
    if (channels < 1 || channels > 16)
        return false;
    if (t.internalBlock < 8 || t.internalBlock > 8192 || t.oversampleFactor < 2 || t.tapsPerPhase < 4)
        return false;
    if (!std::isfinite(t.compressorLookaheadMs) || t.compressorLookaheadMs < 0.0 ||
        !std::isfinite(t.limiterLookaheadMs) || t.limiterLookaheadMs < 0.0)
        return false;
    if (!std::isfinite(t.sidechainHpfHz) || t.sidechainHpfHz < 0.0 || !(t.sidechainHpfHz < rate / 2.0))
        return false;
    // Both stereo stages need exactly two channels, so asking for either with another count fails
    // the whole plan instead of dropping the stage.
    if ((t.monoBass || t.stereoAir) && channels != 2)
        return false;
    // The limit applies only with the compressor on. At the highest accepted rate, 250 ms is
    // 750000 samples, so the 32-bit casts below cannot overflow.
    if (t.compressor && std::max(1.0, t.compressorLookaheadMs) > 250.0)
        return false;

    // Everything is built in a local plan, so a stage that refuses later leaves the caller's
    // record unchanged.
    MasteringChainPlan p;
    const std::uint64_t block = u64(t.internalBlock) * u64(channels);
    p.blockSamples = block;
    p.sidechainSamples = t.sidechainHpfHz > 0.0 ? block : 0;
    p.eqLaneCount = t.eq ? 24 : 0;
    p.eq = t.eq;
    p.compressor = t.compressor;
    p.clipper = t.clipper;
    p.limiter = t.limiter;
    p.eqWorkSamples = t.eq ? block : 0;

    if (t.compressor)
    {
        const double look = t.compressorLookaheadMs;
        // Capacity covers at least 1 ms and rounds up, while latency follows the requested time
        // and rounds to nearest. At 44100 Hz with 0.5 ms, capacity is 45 and latency 22, giving a
        // stereo dry ring of 2 * (22 + 2) = 48 samples.
        const double capacity = std::ceil(0.001 * std::max(1.0, look) * rate);
        p.lookaheadLineCount = u64(channels);
        p.lookaheadCapacity = static_cast<std::int32_t>(capacity);
        const long samples = std::lround(rate * (std::min(look, 250.0) * 0.001));
        p.compressorLatency = static_cast<std::int32_t>(
            std::min<long>(std::max<long>(samples, 0), static_cast<long>(capacity)));
        p.compressorDryRing = dryRing(channels, p.compressorLatency);
        p.compressorDryBlock = block;
    }

    if (t.clipper)
    {
        if (!Clipper::plan(t.internalBlock, channels, t.oversampleFactor, t.tapsPerPhase, p.clipperPlan, 0, rate))
            return false;
        p.clipperLatency = p.clipperPlan.latency;
        p.clipperDryRing = dryRing(channels, p.clipperLatency);
        p.clipperDryBlock = block;
    }

    if (t.limiter)
    {
        LimiterConfig config;
        config.lookaheadMs = t.limiterLookaheadMs;
        config.oversampleFactor = t.oversampleFactor;
        config.tapsPerPhase = t.tapsPerPhase;
        config.halfband = false;
        const auto limiterPlan = Limiter::plan(t.internalBlock, channels, config, rate);
        if (!limiterPlan)
            return false;
        p.limiterPlan = *limiterPlan;
        // Look-ahead beyond 20 ms is accepted but counts as 20 ms, and the result is never below 2
        // samples. At 48000 Hz with 1 ms and 64 taps per phase, the latency is 48 + 63 = 111
        // samples.
        const long look = std::lround(std::clamp(t.limiterLookaheadMs, 0.0, 20.0) * 0.001 * rate);
        const long longest = static_cast<long>(std::ceil(0.02 * rate));
        const long ahead = look < 2 ? 2 : std::min(longest, look);
        const long oversampler = (t.tapsPerPhase >= 4 && t.tapsPerPhase <= 1024 && t.oversampleFactor <= 64)
                                     ? t.tapsPerPhase - 1
                                     : 0;
        p.limiterLatency = static_cast<std::int32_t>(ahead + oversampler);
        p.limiterDryRing = dryRing(channels, p.limiterLatency);
        p.limiterDryBlock = block;
        p.limiterOversampling = std::max(2, t.oversampleFactor);
    }

    if (t.startPeakClip)
    {
        // These upper bounds are checked here because this stage is sized by hand below; the
        // clipper and limiter go through their own plan calls, which can refuse.
        if (t.oversampleFactor > 64 || t.tapsPerPhase > 1024)
            return false;
        p.startPeakClip = 1;
        const std::uint64_t c = u64(std::min(channels, 16));
        const std::uint64_t taps = u64(t.tapsPerPhase);
        const std::uint64_t factor = u64(t.oversampleFactor);
        // Rounds up to a multiple of 4, so 64 stays 64 and 65 becomes 68.
        const std::uint64_t paddedTaps = (taps + 3) & ~std::uint64_t{3};
        auto& s = p.peakClipperPlan.storage;
        s.prototypeFloats = static_cast<std::int64_t>((taps * factor + 3) & ~std::uint64_t{3});
        s.phaseTableFloats = static_cast<std::int64_t>(paddedTaps * factor);
        s.upHistoryFloats = static_cast<std::int64_t>(2 * c * paddedTaps);
        // Reads the prototype length, so that must be set first. Stereo with 64 taps and factor 4
        // gives a prototype of 256 and a down history of 2 * 2 * 256 = 1024.
        s.downHistoryFloats = static_cast<std::int64_t>(2 * c) * s.prototypeFloats;
        s.upPositions = static_cast<std::int64_t>(c);
        s.downPositions = static_cast<std::int64_t>(c);
        p.peakClipperPlan.oversampledSamples = block * factor;
        // One more than the taps is the latency plus 2 per channel, the same rule as dryRing.
        p.peakClipperPlan.ringSamples = u64(channels) * (taps + 1);
        p.peakClipperPlan.blockSamples = block;
        p.peakClipperPlan.latency = t.tapsPerPhase - 1;
        p.peakClipperLatency = p.peakClipperPlan.latency;
    }

    // All latencies are in samples at the chain rate, so they add directly. The default topology
    // at 48000 Hz gives 256 + 48 + 0 + 111 + 0 = 415.
    p.totalLatency = t.internalBlock + p.compressorLatency + p.clipperLatency + p.limiterLatency +
                     p.peakClipperLatency;
    out = p;
    return true;
}

bool MasteringChain::stagesBuilt(const MasteringChainConfig&)
{
    // Every stage is built; the check stays for owners that ask it.
    return true;
}

bool MasteringChain::plan(std::int32_t channels, const MasteringChainConfig& topology,
                          MasteringChainPlan& out, double rate)
{
    if (!stagesBuilt(topology))
        return false;
    return sizeTopology(channels, topology, out, rate);
}

std::uint64_t MasteringChain::storageBytes(const MasteringChainPlan& p)
{
    // Sample counts become bytes at 4 per float. A stereo block of 256 frames without a side-chain
    // filter costs 4 * 512 = 2048 bytes.
    std::uint64_t bytes = 4 * (p.blockSamples + p.sidechainSamples);
    if (p.eq)
        bytes += 339072 + 2584 * p.eqLaneCount + 4 * p.eqWorkSamples;
    // Needs no test of the compressor flag, because the line count is 0 when that stage is off.
    // Two lines of capacity 48 add 2 * (44 + 192) = 472 bytes.
    bytes += p.lookaheadLineCount * (44 + 4 * u64(p.lookaheadCapacity));
    if (p.compressor)
        bytes += 4 * dryFloats(p.compressorDryRing, p.compressorDryBlock);
    if (p.clipper)
    {
        const ClipperPlan& c = p.clipperPlan;
        // This count stands in for the channel count, which the clipper's per-channel terms below
        // multiply.
        const std::uint64_t ch = c.dcPrevInFloats;
        bytes += 16 * ch + ch * (44 + 4 * u64(c.latency)) + 8 * ch + 488 * u64(c.storage.halfband);
        bytes += 4 * (c.oversampledSamples + c.blockSamples + c.curveStateFloats + storageFloats(c.storage) +
                      dryFloats(p.clipperDryRing, p.clipperDryBlock));
    }
    if (p.limiter)
    {
        const LimiterPlan& l = p.limiterPlan;
        bytes += u64(l.channels) * (76 + 4 * (u64(l.oversampledFrames) + u64(l.lookaheadCapacity)));
        bytes += 488 * u64(l.storage.halfband);
        bytes += 12 * (u64(l.delayLength) + u64(l.slowWindow) + u64(l.fastWindow));
        bytes += 4 * (storageFloats(l.storage) + dryFloats(p.limiterDryRing, p.limiterDryBlock));
    }
    if (p.startPeakClip)
    {
        const PeakClipperPlan& c = p.peakClipperPlan;
        bytes += 488 * u64(c.storage.halfband);
        // The ring and block sizes come from the peak clipper's own plan, since the chain plan
        // holds no separate dry path fields for this stage.
        bytes += 4 * (storageFloats(c.storage) + c.oversampledSamples + dryFloats(c.ringSamples, c.blockSamples));
    }
    return bytes;
}

} // namespace korvane::mastering
