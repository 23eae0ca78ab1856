#pragma once

#include "core/mastering/chain/ChainDelays.h"
#include "core/mastering/chain/ChainProbe.h"
#include "core/mastering/landing/PassStatistics.h"

#include <array>
#include <cstdint>
#include <span>

namespace korvane::mastering {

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
