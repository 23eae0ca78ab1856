#pragma once

#include "core/analysis/LoudnessMeter.h"
#include "core/dsp/Oversampler.h"
#include "core/master/CurveLandingMaths.h"
#include "core/master/Rule4Pump.h"
#include "core/mastering/clipper/Clipper.h"
#include "core/mastering/chain/MasteringChainConfig.h"
#include "core/mastering/limiter/PeakColumns.h"

#include <cstdint>
#include <memory>

namespace korvane::session::detail {

/** What measures a rule-4 saturation probe while the chain's front renders it: the block is
    saturated by the probe's own clipper, its peak tracked, its oversampled peaks folded into
    the fine needle columns and its loudness metered. Also holds the pump prediction's work. */
struct Rule4Probe {
    /** Frames a block may hold, and the probe's oversampling factor. */
    std::int64_t capacity = 0;
    std::int32_t factor = 1;
    std::int32_t channels = 0;
    double rate = 0;
    /** The most frames the meter is fed per probe. */
    double meterFrames = 0;
    /** capacity x channels floats, channel 1 one capacity after channel 0. */
    std::unique_ptr<float[]> block;
    /** capacity x channels x factor floats. */
    std::unique_ptr<float[]> oversampled;
    std::unique_ptr<Rule4PumpWork> pump;
    mastering::Clipper clipper{};
    dsp::Oversampler oversampler{};
    std::unique_ptr<analysis::LoudnessMeter> meter;
    /** The probe's sample peak, linear. */
    double peak = 0;
    /** The saturation is bypassed: the block is measured as it comes. */
    bool saturationOff = false;
    /** The fine needle columns the probe fills (the curve landing's), with their scratch of
        `scratchCapacity` floats; none when null. */
    mastering::PeakColumns* columns = nullptr;
    float* scratch = nullptr;
    std::uint64_t scratchCapacity = 0;
};

/** The rule-4 probe's oversampling factor for a chain: its own factor, at least 2, when the
    chain has a limiter; else 1. */
std::int32_t rule4Factor(const mastering::MasteringChainConfig& config);

/** The bytes the rule-4 probe state takes for a master of `frames` frames (NaN or negative
    refuses), with its largest single block in `largest`; 0 when it cannot be had. */
std::uint64_t rule4Bytes(double rate, std::int32_t channels, std::int32_t block,
                         const mastering::MasteringChainConfig& config, double frames, std::uint64_t& largest);

/** Allocates and prepares the probe for blocks of `block` frames: its buffers and pump work
    (replacing the old ones, never throwing), its clipper set to the whole saturation of
    `saturation`, its oversampler and its loudness meter. False when an allocation or a
    preparation fails, or the block or the channels are not above 0 (nothing allocated). */
bool rule4Prepare(Rule4Probe& probe, double rate, std::int32_t channels, std::int32_t block,
                  const mastering::MasteringChainConfig& config, std::int64_t frames,
                  const CurveSaturation& saturation);

/** The chain's block hook during saturation probes (`state` is a Rule4Probe): saturates the
    block, tracks its peak, folds its oversampled peaks into the fine columns and meters it.
    False, nothing touched, for other than 1 or 2 channels, no frames or more than the block
    holds. */
bool rule4Take(void* state, const float* const* channels, std::int32_t count, std::int32_t frames);

/** Clears what a probe measured for a new probe render: the clipper's state, the peak, the
    columns' fill and the meter. */
void rule4ProbeClear(Rule4Probe& probe);

} // namespace korvane::session::detail
