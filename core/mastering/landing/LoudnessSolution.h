#pragma once

#include "core/mastering/chain/Histogram.h"
#include "core/mastering/landing/LandingRecords.h"
#include "core/mastering/landing/PassReadings.h"
#include "core/mastering/landing/PassStatistics.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace korvane::mastering {

/** Why a dynamic-EQ lane was or was not measured in a pass. */
enum class LaneStatus : std::uint8_t {
    measured = 0,
    /** The band has no dynamics. */
    noDynamics = 1,
    /** The band's dynamics have a zero range. */
    zeroRange = 2,
    laneOff = 3,
};

/** What a pass measured of one dynamic-EQ lane. */
struct LaneRecord {
    std::uint8_t band = 0;
    std::uint8_t lane = 0;
    WindowSummary summary{};
    GatedSummary gated{};
    GainReductionTrace trace{};
};

/** What a landing found; the solver keeps a candidate (the pass just run) and the chosen one. */
struct LoudnessSolution {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    static constexpr std::int32_t kBands = 24;
    static constexpr std::int32_t kLanes = 5;

    std::int32_t status = static_cast<std::int32_t>(SolveStatus::runnerNotReady);
    std::int32_t constraint = 0;
    std::int32_t constraintDetail = 0;
    double winnerGainDb = 0;
    double winnerCeilingDb = 0;
    bool landed = false;
    bool ceilingBinding = false;
    double landedLufs = kNaN;
    double errorLu = kNaN;
    double absErrorLu = kNaN;
    double inputLowShare = kNaN;
    double inputPresenceShare = kNaN;
    double winnerShare = kNaN;
    double referenceGainDb = 0;
    std::int64_t work = 0;
    std::uint8_t hint1 = 0;
    std::uint8_t hint2 = 0;
    PassReadings winnerReadings{};
    /** The confirmed render's true peak by the 16x reading, dBTP; NaN until confirmed. */
    double finePeakDbTp = kNaN;
    /** The gain the confirmation took off the render to bring its 16x peak under the ceiling,
        dB (0 or negative); the winner's readings are those of the render after it. */
    double lastGainDb = 0;
    std::int32_t passesCounted = 0;
    double belowLufs = 0;
    double aboveLufs = 0;
    std::array<SolvePassRecord, 32> passes{};
    std::int32_t passRecords = 0;

    /** Per band and lane (band x 5 + lane), a `LaneStatus`. */
    std::array<std::uint8_t, kBands * kLanes> laneStatus{};
    /** One record per measured lane, in band then lane order. */
    std::vector<LaneRecord> lanes;
    /** Bucketed traces over the pass's output frames. */
    GainReductionTrace glueTrace{};
    GainReductionTrace limiterTrace{};
    GainReductionTrace cutPeaksTrace{};
    GainReductionTrace saturationTrace{};
    /** Histograms of windowed means: compressor reduction, limiter reduction, and limiter
        reduction in windows where the limiter's input was active. */
    Histogram compressorHistogram{};
    Histogram limiterHistogram{};
    Histogram gatedLimiterHistogram{};
    /** The active limiter-reduction summary the budget is held against. */
    GatedSummary gatedLimiter{};

    bool wall = false;
    double wallSlope = kNaN;
    double wallP95Db = kNaN;
};

} // namespace korvane::mastering
