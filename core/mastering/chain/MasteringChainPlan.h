#pragma once

#include "core/mastering/clipper/ClipperPlan.h"
#include "core/mastering/limiter/LimiterPlan.h"
#include "core/mastering/clipper/PeakClipperPlan.h"

#include <cstdint>

namespace korvane::mastering {

/** Every buffer size and stage latency of a mastering chain for one topology, channel count and
    rate, derived by `MasteringChain::plan` before anything is allocated. Block samples means
    internalBlock x channels. Fields of stages that are off keep these start values. */
struct MasteringChainPlan
{
    /** The chain's work buffer. */
    std::uint64_t blockSamples = 0;
    /** Block samples with a side-chain high-pass, else 0. */
    std::uint64_t sidechainSamples = 0;
    /** 24 with the EQ, else 0. */
    std::uint64_t eqLaneCount = 0;
    /** The topology's eq flag. */
    std::uint8_t eq = 0;
    /** The topology's compressor flag. */
    std::uint8_t compressor = 0;
    /** The topology's clipper flag. */
    std::uint8_t clipper = 0;
    /** The topology's limiter flag. */
    std::uint8_t limiter = 0;
    /** Block samples with the EQ, else 0. */
    std::uint64_t eqWorkSamples = 0;
    /** The channel count with the compressor, else 0. */
    std::uint64_t lookaheadLineCount = 0;
    /** Samples per compressor look-ahead line. */
    std::int32_t lookaheadCapacity = 0;
    /** The clipper stage's sizes (with the clipper). */
    ClipperPlan clipperPlan;
    /** The limiter's sizes (with the limiter). */
    LimiterPlan limiterPlan;
    /** Compressor dry path: ring samples, channels x (latency + 2), 2 while off. */
    std::uint64_t compressorDryRing = 2;
    /** Compressor dry path: block samples, 1 while off. */
    std::uint64_t compressorDryBlock = 1;
    /** Clipper dry path ring samples. */
    std::uint64_t clipperDryRing = 2;
    /** Clipper dry path block samples. */
    std::uint64_t clipperDryBlock = 1;
    /** Limiter dry path ring samples. */
    std::uint64_t limiterDryRing = 2;
    /** Limiter dry path block samples. */
    std::uint64_t limiterDryBlock = 1;
    /** Compressor latency, samples at the chain rate. */
    std::int32_t compressorLatency = 0;
    /** Clipper latency. */
    std::int32_t clipperLatency = 0;
    /** Limiter latency. */
    std::int32_t limiterLatency = 0;
    /** The topology's startPeakClip flag. */
    std::uint8_t startPeakClip = 0;
    /** The start peak clipper's sizes (with startPeakClip). */
    PeakClipperPlan peakClipperPlan;
    /** Peak clipper latency. */
    std::int32_t peakClipperLatency = 0;
    /** internalBlock + compressor + clipper + limiter + peak clipper latencies. */
    std::int32_t totalLatency = 0;
    /** The limiter's oversampling factor (never below 2) with the limiter, else 1. */
    std::int32_t limiterOversampling = 1;
};

} // namespace korvane::mastering
