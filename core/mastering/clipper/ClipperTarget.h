#pragma once

#include "core/mastering/clipper/ClipperParams.h"

namespace korvane::mastering {

/** The five clipper settings that glide, sanitised: what the stage heads for. */
struct ClipperTarget
{
    float driveDb = 3.0f;
    /** Not clamped here; the curve clamps it. */
    float bias = 0.0f;
    /** 0..1. */
    float autoComp = 0.5f;
    /** 0..1. */
    float mix = 1.0f;
    float outputDb = 0.0f;

    /** The sanitised target of a parameter set: non-finite values take their defaults (3, 0,
        0.5, 1, 0) and autoComp and mix are limited to 0..1. */
    static ClipperTarget from(const ClipperParams& params);

    /** True when all five values compare equal as floats. */
    bool operator==(const ClipperTarget& other) const = default;
};

} // namespace korvane::mastering
