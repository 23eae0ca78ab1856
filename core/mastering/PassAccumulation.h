#pragma once

#include "core/mastering/ChainProbe.h"
#include "core/mastering/PassStatistics.h"

#include <array>
#include <cstdint>
#include <span>

namespace korvane::mastering {

/** Where each stage's readings of a chain fall behind its input, in frames. */
struct ChainDelays {
    std::int64_t peakClip = 0;
    std::int64_t compressor = 0;
    std::int64_t clipper = 0;
    /** Latency up to the limiter's output. */
    std::int64_t latency = 0;
    /** A further offset of the limiter's own reduction. */
    std::int64_t offset = 0;
    std::int32_t block = 0;
    std::int32_t oversampling = 1;
    bool prepared = false;
};

/** One measured dynamic-EQ lane of a pass. */
struct LaneStatistics {
    std::uint8_t band = 0;
    std::uint8_t lane = 0;
    WindowStats stats{};
    GatedWindowStats gated{};
    TraceCursor trace{};
};

/** What a landing pass folds its chain's readings into; sized before the pass. */
struct PassStatistics {
    /** Frames of the programme. */
    std::int64_t programFrames = 0;
    /** The peak-clip cut counts with the limiter's reduction in the gated statistic. */
    bool cutWithLimiter = false;
    std::span<LaneStatistics> lanes{};
    WindowStats compressor{};
    WindowStats limiter{};
    GatedWindowStats limiterGated{};
    TraceCursor compressorTrace{};
    TraceCursor clipperTrace{};
    TraceCursor cutTrace{};
    TraceCursor limiterTrace{};
    /** The largest limiter-input level seen. */
    float limiterInputMax = 0;
    std::array<std::int64_t, 16> cacheWrite{};
    std::int32_t channels = 0;
};

/** Folds the slice the chain just processed into the statistics; `position` is the pass's
    frame count before the slice. */
void accumulatePassStatistics(const ChainProbe& probe, PassStatistics& statistics, const ChainDelays& delays,
                              std::int64_t position);

} // namespace korvane::mastering
