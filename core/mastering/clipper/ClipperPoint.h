#pragma once

namespace korvane::mastering {

/** A derived clipper setting: the curve's shape values and the stage's three gains. */
struct ClipperPoint
{
    float drive = 0.0f;
    float bias = 0.0f;
    float dcOffset = 0.0f;
    float normaliser = 1.0f;
    float autoCompGain = 1.0f;
    float mix = 1.0f;
    float outputGain = 1.0f;
};

} // namespace korvane::mastering
