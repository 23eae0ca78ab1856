/*
 * Splits the solver's storage need into the delivered audio and the rest, and counts the dynamic
 * EQ lanes in use.
 */
#include "core/mastering/landing/LandingStorage.h"

#include "core/mastering/landing/SolverStorage.h"
#include "core/numbers/ByteSum.h"

#include <cmath>

namespace korvane::session::detail {

LandingStorage landingStorage(std::int64_t sourceFrames, std::int32_t channels, std::int64_t deliveryFrames,
                              std::int64_t buckets, std::int32_t lanes, double rate, double histogramStep)
{
    LandingStorage out;
    // Each early return leaves valid false and both sizes at 0.
    if (channels < 1 || channels > 16 || sourceFrames <= 0 || deliveryFrames <= 0)
        return out;
    std::uint64_t audio = 0;
    // Four bytes per sample: 2 channels of 48000 frames take 384000 bytes. An overflowing product
    // is refused.
    if (!mulExact(static_cast<std::uint64_t>(channels) * 4, static_cast<std::uint64_t>(deliveryFrames), &audio))
        return out;
    const std::uint64_t solver = solverStorageBytes(channels, deliveryFrames, buckets, lanes, rate, histogramStep);
    // Requiring more than the audio keeps the unsigned subtraction below from wrapping.
    if (solver <= audio || solver > kLargestExactBytes)
        return out;
    out.valid = true;
    out.audioBytes = audio;
    out.restBytes = solver - audio;
    return out;
}

std::int32_t dynamicBandCount(const mastering::MasteringChainParams& params)
{
    std::int32_t n = 0;
    for (const eq::BandParams& band : params.eqBands) {
        // NaN differs from 0, so it needs its own test; a negative range does count.
        if (!band.dynOn || !(band.dynRangeDb != 0) || std::isnan(band.dynRangeDb))
            continue;
        for (const eq::LaneParams& lane : band.lanes)
            n += lane.on ? 1 : 0;
    }
    return n;
}

} // namespace korvane::session::detail
