#pragma once

#include "core/units/StoredCode.h"

#include <cstdint>
#include <optional>

namespace korvane::session {

/** Why a waterfall stage stopped: the values of WaterfallStage::stop and SteeringOutcome::reason,
    named by the worked export's keywords. */
enum class WaterfallStop : std::uint8_t
{
    reached = 0,
    mixAtOne = 1,
    mixAtZero = 2,
    cutAtEnd = 3,
    cutAtZero = 4,
    comfortRed = 5,
    /** Not steered, yet it took. */
    notSounding = 6,
    /** Missed otherwise. */
    passes = 7,
    rest = 8,
    /** Nothing asked. */
    noWish = 9,
    driveAtCeiling = 10,
    /** Glue or saturation missed, stuck. */
    mixStep = 11,
    /** Missed though the rebalancing settled it. */
    totalMoved = 12,
    /** The peak cut missed, stuck. */
    cutStep = 13,
};

/** Stored as `code(s)` in the stop byte; read by name: `reason == WaterfallStop::passes`. */
constexpr bool storedCode(WaterfallStop) { return true; }

/** One stage of a master's gain waterfall: what the device was asked to take of the gain, what
    it reached and why it stopped. */
struct WaterfallStage {
    /** The share of the gain asked of the stage, 0..1. */
    std::optional<double> asked;
    /** The share it reached, 0..1. */
    std::optional<double> reached;
    /** What it took, dB. */
    std::optional<double> db;
    /** A mix fraction for glue and saturation, a cut in dB for the peak cut. */
    std::optional<double> setting;
    /** Why the stage stopped, 0..13; the glue, saturation and cut stages hold their steering
        outcome's reason (SteeringOutcome::reason), the limiter 8. By the worked export's
        keywords: 0 reached, 1 mix at one, 2 mix at zero, 3 cut at the end, 4 cut at zero,
        5 comfort red, 6 not sounding (not steered, yet it took), 7 passes (missed otherwise),
        8 rest, 9 no wish (nothing asked), 10 drive at its ceiling, 11 mix step (glue or
        saturation missed, stuck), 12 total moved (missed though the rebalancing settled it),
        13 cut step (the peak cut missed, stuck). The job log words 0..10 and shows a larger
        stop by its number. */
    std::uint8_t stop = 0;
    /** The final drive, dB (saturation). */
    std::optional<double> drive;
};

/** How a master's gain was shared out among the reducing devices. */
struct MasterWaterfall {
    WaterfallStage glue;
    WaterfallStage saturation;
    WaterfallStage cut;
    WaterfallStage limiter;
    std::optional<double> totalDb;
    std::uint32_t extraPasses = 0;
    /** The loudness of the limiter working alone, LUFS. */
    std::optional<double> aloneLufs;
    /** The reduction of the limiter working alone, dB. */
    std::optional<double> limiterAloneDb;
    /** The peak reduction that regrew after the peak cut, dB. */
    std::optional<double> regrownDb;
};

} // namespace korvane::session
