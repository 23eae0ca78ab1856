#pragma once

#include "core/dynamiceq/LevelTracker.h"
#include "core/eq/Band.h"

#include <cstdint>

namespace korvane::dynamiceq {

/** The detector and gain computer of one lane of a band: a band-pass at the lane's frequency
    and Q on the key, a mean-square envelope, a soft-knee downward curve against a fixed or
    tracked threshold, and a smoothed gain in dB. */
struct LaneUnit
{
    /** Frames during which the unit did not run, saturating at 2^52. */
    std::int64_t idleFrames = 0;
    /** The detector band-pass (pass-through until designed). */
    korvane::eq::SvfBlock detector{};
    double envelopeRate = 48000.0;
    double envelopeAttackMs = 10.0;
    double envelopeReleaseMs = 100.0;
    float envelopeAttack = 0.0f;
    float envelopeRelease = 0.0f;
    /** Mean square of the detector output. */
    float envelope = 0.0f;
    LevelTracker tracker;
    double thresholdDb = -18.0;
    double ratio = 2.0;
    double kneeDb = 0.0;
    double rangeDb = 24.0;
    double gainRate = 48000.0;
    double attackMs = 10.0;
    double releaseMs = 100.0;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    /** Smoothed gain, dB. */
    float smoothedGain = 0.0f;
    /** The frequency and Q the detector was designed for; -1 when none. */
    double cachedFrequency = -1.0;
    double cachedQ = -1.0;
    /** The automatic threshold's distance above the tracked level, dB. */
    double autoOffsetDb = 0.0;
    /** The last sub-block's gain, dB. */
    double outputGainDb = 0.0;
    bool running = false;
};

} // namespace korvane::dynamiceq
