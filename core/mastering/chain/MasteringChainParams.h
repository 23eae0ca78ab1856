#pragma once

#include "core/eq/BandParams.h"
#include "core/mastering/clipper/ClipperParams.h"
#include "core/mastering/compressor/CompressorParams.h"
#include "core/mastering/dither/DitherParams.h"
#include "core/mastering/limiter/LimiterParams.h"
#include "core/mastering/stereo/MonoBassParams.h"
#include "core/mastering/stereo/StereoAirParams.h"

#include <array>
#include <limits>

namespace korvane::mastering {

/** Everything about a master that may change while the chain runs. A caller copies a whole
    record into the chain's pending slot (`MasteringChain::setParams`); the chain applies it at
    its next internal block. */
struct MasteringChainParams
{
    /** Input gain, dB (non-finite counts as 0, clamped to -60..60). */
    double inputGainDb = 0.0;
    /** Gain ahead of the limiter, dB (same rules). */
    double preLimiterGainDb = 0.0;
    /** The 24 EQ bands. */
    std::array<korvane::eq::BandParams, 24> eqBands{};
    /** Mono bass. */
    MonoBassParams monoBass;
    /** Stereo air. */
    StereoAirParams stereoAir;
    /** The compressor. */
    CompressorParams compressor;
    /** The clipper. */
    ClipperParams clipper;
    /** The limiter. */
    LimiterParams limiter;
    /** The dither. */
    DitherParams dither;
    /** EQ bypassed. */
    bool bypassEq = false;
    /** Mono bass bypassed. */
    bool bypassMonoBass = false;
    /** Compressor neutral (it keeps running). */
    bool bypassCompressor = false;
    /** Clipper bypassed (cross-faded). */
    bool bypassClipper = false;
    /** Limiter bypassed (cross-faded). */
    bool bypassLimiter = false;
    /** Dither bypassed. */
    bool bypassDither = false;
    /** Compressor wet share, 0..1. */
    double compressorMix = 1.0;
    /** The limiter's peak-clip cut, dB (NaN: unset). */
    double peakClipCutDb = std::numeric_limits<double>::quiet_NaN();
    /** The peak the limiter's peak-clip cut was found at, dB (NaN: unset). */
    double peakClipPeakDb = std::numeric_limits<double>::quiet_NaN();
    /** The start peak clipper's cut, dB (NaN: unset). */
    double startPeakClipCutDb = std::numeric_limits<double>::quiet_NaN();
    /** The peak the start cut was found at, dB (NaN: unset). */
    double startPeakClipPeakDb = std::numeric_limits<double>::quiet_NaN();
    /** The start peak clipper only delays. */
    bool startPeakClipDelayOnly = false;
};

} // namespace korvane::mastering
