#pragma once

#include "core/mastering/clipper/ClipperParams.h"
#include "core/mastering/clipper/ClipperPoint.h"
#include "core/mastering/clipper/ClipperTarget.h"
#include "core/session/records/SaturationType.h"

#include <cstdint>

namespace korvane::mastering {

/** A rational approximation of tanh, within 5e-11 of it, clamped to +-9.125 (NaN stays NaN).
    Callers round the result to float. */
double tanhApprox(float u);

/** A configured saturation curve. The first five fields are its shape, all that `transfer`
    reads; the three gains complete a stage setting. Shared by the clipper stage and by every
    caller that draws or evaluates a setting's curve, so that both agree to the bit. */
struct ClipperCurve
{
    /** A SaturationType value; outside 0..7 the curve is the identity. */
    std::int32_t type = 0;
    /** Linear drive, 10^(driveDb/20) - 1, at least 0.0001. */
    float drive = 0.0001f;
    /** Input offset, -0.95..0.95 (the asymmetric curve only). */
    float bias = 0.0f;
    /** tanh(drive x bias), which the asymmetric curve subtracts. */
    float dcOffset = 0.0f;
    /** 1 / the raw curve value at full scale, so that an input of 1 lands at 1. */
    float normaliser = 1.0f;
    /** slope^-autoComp: the small-signal gain compensation. */
    float autoCompGain = 1.0f;
    /** Wet share, 0..1. */
    float mix = 1.0f;
    /** 10^(outputDb/20). */
    double outputGain = 1.0;

    /** Recomputes dcOffset and normaliser from type, drive and bias; nothing else changes. */
    static void normalise(ClipperCurve& curve);

    /** The curve of a parameter set. Never fails: non-finite fields take their defaults and
        the rest are clamped. */
    static ClipperCurve configure(const ClipperParams& params);

    /** Writes the shape of `shape` and a sanitised target into `curve` (its five shape fields)
        and returns that point with its three gains. */
    static ClipperPoint derive(session::SaturationType shape, const ClipperTarget& target,
                               ClipperCurve& curve);

    /** The slope of normaliser x curve at input 0 (1 for the transformer and the identity). */
    static float slope(const ClipperCurve& curve);

    /** The curve's value at x; pure, reads only the five shape fields. */
    static float transfer(const ClipperCurve& curve, float x);

    /** x[i] = transfer(curve, x[i]) for i in 0..n: the same bits, every shape but atan four
        samples at a time where the processor has AVX2 (chosen at run time). */
    static void transferEach(const ClipperCurve& curve, float* x, std::int32_t n);

    /** 1.5u - 0.5u^3, held at +-1 beyond |u| = 1. */
    static float cubicShape(float u);

    /** The tube curve of a tanh value t. */
    static float tubeShape(float t);

    /** u / (u^4 + 1)^(1/4) with |u| limited to 64. */
    static float transistorShape(float u);

    /** The memoryless output of the whole setting at x: the curve, compensated, mixed with x
        and scaled by the output gain. */
    static float stageCurve(const ClipperCurve& curve, float x);
};

} // namespace korvane::mastering
