#pragma once

#include <cstdint>

namespace korvane::mastering {

/** What a caller wants captured during one `MasteringChain::process` call. Every pointer may be
    null; the caller owns the arrays. Positions count from the start of that call. */
struct ChainProbe
{
    /** Compressor gain, one value per frame. */
    float* compressorGainTrace = nullptr;
    /** The audio entering the pre-limiter gain, one channel array per chain channel. */
    float* const* preLimiterCapture = nullptr;
    /** Length of the per-frame arrays. */
    std::int32_t frameCapacity = 0;
    /** Per internal block, 24 x 5 lane output gains (dB). */
    float* eqDynamicsRecord = nullptr;
    /** Internal blocks the EQ record can hold. */
    std::int32_t blockCapacity = 0;
    /** The limiter's gain, one value per oversampled frame. */
    float* limiterGainTrace = nullptr;
    /** The limiter's peak, one value per oversampled frame. */
    float* limiterPeakTrace = nullptr;
    /** Length of the oversampled arrays. */
    std::int32_t oversampledCapacity = 0;
    /** The limiter's peak-clip cut, one value per oversampled frame. */
    float* limiterClipTrace = nullptr;
    /** Frames written in this call. */
    std::int32_t framesWritten = 0;
    /** Oversampled frames written in this call. */
    std::int32_t oversampledFramesWritten = 0;
    /** Internal blocks written in this call. */
    std::int32_t blocksWritten = 0;
    /** Clipper saturation, one value per frame. */
    float* clipperSaturationTrace = nullptr;

    /** True when any capture pointer is set. */
    bool any() const
    {
        return compressorGainTrace || preLimiterCapture || eqDynamicsRecord || limiterGainTrace ||
               limiterPeakTrace || limiterClipTrace || clipperSaturationTrace;
    }
};

} // namespace korvane::mastering
