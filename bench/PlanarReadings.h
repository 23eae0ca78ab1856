#pragma once

// The project's own integrated loudness and true peak of planar audio, for the benches that
// check where a master lands.
#include "core/analysis/LoudnessMeter.h"
#include "core/analysis/TruePeakMeter.h"
#include "core/mastering/landing/PassReadings.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace bench {

/** Integrated loudness and true peak (dBTP) of planar audio by the project's meters. */
inline std::pair<double, double> readings(const float* planar, std::uint32_t channels, std::int64_t frames, double rate)
{
    korvane::analysis::LoudnessMeter loudness;
    korvane::analysis::TruePeakMeter peaks;
    loudness.prepare(channels, rate, static_cast<double>(frames));
    peaks.prepare(1024, static_cast<std::int32_t>(channels), rate);
    std::vector<const float*> at(channels);
    for (std::int64_t i = 0; i < frames; i += 1024) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(1024, frames - i));
        for (std::uint32_t c = 0; c < channels; ++c)
            at[c] = planar + c * frames + i;
        loudness.feed(at.data(), static_cast<std::int32_t>(channels), n);
        peaks.feed(at.data(), static_cast<std::int32_t>(channels), n);
    }
    peaks.flush();
    loudness.resetIntegration();
    double lufs = 0;
    std::int32_t steps = 0;
    while (!loudness.integrated(4096, lufs, steps)) {
    }
    return {lufs, korvane::mastering::peakLevelDb(std::max(peaks.samplePeak, peaks.truePeak))};
}

} // namespace bench
