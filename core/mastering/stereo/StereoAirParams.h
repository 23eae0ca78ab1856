#pragma once

namespace korvane::mastering {

/** Stereo air: a side-channel lift above a corner. */
struct StereoAirParams
{
    /** Stereo air on. */
    bool enabled = false;
    /** Corner, Hz. */
    float frequencyHz = 6000.0f;
    /** Side gain above the corner, dB. */
    float gainDb = 0.0f;
};

} // namespace korvane::mastering
