#pragma once

namespace korvane::mastering {

/** Mono bass: the low band's stereo width below a corner. */
struct MonoBassParams
{
    /** Mono bass on. */
    bool enabled = true;
    /** Corner, Hz. */
    float frequencyHz = 120.0f;
    /** Width kept below the corner, 0..1. */
    float lowWidth = 0.0f;
};

} // namespace korvane::mastering
