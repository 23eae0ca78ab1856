#pragma once

#include <cstdint>

namespace korvane::dynamiceq {

/** A lane's long-term level estimate for the automatic threshold: a 2-second average of the
    detector level in dB that falls 8 times slower when the level is far below it, moves at most
    12 dB per second, runs 8 times faster during a warm-up, and holds while a gate is closed. */
struct LevelTracker
{
    double timeConstantMs = 2000.0;
    double marginDb = 15.0;
    double slowDownFactor = 8.0;
    double slewDbPerSecond = 12.0;
    double lowestDb = -80.0;
    double highestDb = 24.0;
    double gateDb = -80.0;
    double gateHysteresisDb = 6.0;
    double firstEstimateMs = 8.0;
    double warmUpMs = 500.0;
    double warmUpSpeedFactor = 8.0;
    double rate = 48000.0;
    /** Squared levels gathered since the last update, and their count. */
    double sum = 0.0;
    std::int32_t count = 0;
    /** The estimate, dB. */
    double estimateDb = -80.0;
    bool initialised = false;
    bool gateOpen = false;
    std::int32_t warmUpFrames = 0;
    /** Gated-open frames before the first estimate. */
    std::int32_t activeFrames = 0;

    /** Restarts the warm-up: lround(warm-up time x rate) frames. */
    void restartWarmUp();

    /** Forgets the estimate and the gathered levels, closes the gate and restarts the warm-up. */
    void clear();

    /** Folds the levels gathered over the last `frames` frames into the estimate (C library
        log10 and exp). */
    void update(std::int32_t frames);
};

} // namespace korvane::dynamiceq
