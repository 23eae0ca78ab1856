#pragma once

#include "core/dsp/PolyphaseOversampler.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::analysis {

/** The largest magnitude of planar float audio of 1 to 16 channels oversampled sixteen times:
    a finer true-peak reading than `TruePeakMeter`'s four times, for checking a delivered master
    against its ceiling where the peaks between the 4x values rise above them (a limiter that
    holds its own oversampled values at the ceiling leaves such peaks). Its interpolator passes
    up to half the rate (a Kaiser-windowed sinc of 16 x 32 taps), so that content near the top
    of the band is read at its level.

    Only `prepare` allocates. Each channel's filter history persists between feeds, so a
    programme fed in blocks of any size gives the same maximum as one fed at once. */
class FinePeakMeter
{
public:
    /** The oversampling factor. */
    static constexpr std::int32_t kFactor = 16;

    /** Running maximum magnitude over plain samples and oversampled values, linear. */
    double peak = 0.0;

    /** Designs the interpolators of `channels` (1..16) channels and clears them; a meter
        prepared before allocates only for channels it never had. False, leaving the meter
        unprepared, for another channel count. */
    bool prepare(std::int32_t channels);

    /** Clears every channel's history and the maximum, without designing again. */
    void reset();

    /** Raises the maximum with `frames` samples of each of `channelCount` channel pointers,
        which must be the prepared count. False, changing nothing, for another count, negative
        frames, an unprepared meter or a null pointer. */
    bool feed(const float* const* channels, std::int32_t channelCount, std::int32_t frames);

    /** Drains every channel's filter into the maximum; called once after the last feed. */
    void flush();

    /** The reading in dBTP: 20 log10 of the maximum raised to 1e-12. */
    double peakDb() const;

    bool isPrepared() const { return prepared; }

private:
    std::array<korvane::dsp::PolyphaseOversampler, 16> oversamplers;
    std::vector<float> scratch;
    std::int32_t channels = 0;
    /** Channels whose interpolators are designed. */
    std::int32_t designed = 0;
    /** No interpolated magnitude exceeds this times the largest input magnitude in its window. */
    double bound_ = 0.0;
    bool prepared = false;
};

} // namespace korvane::analysis
