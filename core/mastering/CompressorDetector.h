#pragma once

#include "core/mastering/CompressorCurve.h"
#include "core/mastering/CompressorParams.h"

#include <cstdint>

namespace korvane::mastering {

/** The compressor's level detector, static curve and gain smoothing: one gain change in dB per
    frame from a side-chain level. Audio-rate values are float, control values double. */
struct CompressorDetector
{
    /** Level smoother: rate, rise and fall windows (ms), their coefficients, the running state
        (magnitude for peak, mean square for RMS), and the detector kind in force (1 RMS, 0 peak). */
    double levelRate = 48000.0;
    double riseMs = 0.0;
    double fallMs = 0.0;
    float riseCoefficient = 0.0f;
    float fallCoefficient = 0.0f;
    float state = 0.0f;
    std::int32_t kind = 0;
    /** The requested kind, link and RMS window as last configured. */
    std::int32_t requestedKind = 0;
    std::int32_t link = 0;
    double rmsWindowMs = 5.0;

    /** Curve part: its rate and the sanitised curve. */
    double curveRate = 48000.0;
    CompressorCurve curve;

    /** Gain smoother: rate, attack and release (ms), their coefficients and the smoothed gain
        change in dB (the envelope). */
    double gainRate = 48000.0;
    double attackMs = 10.0;
    double releaseMs = 100.0;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float envelope = 0.0f;
    /** Levels below this one lie where the curve is flat (0 when there is no such bound): their
        logarithm is not needed. */
    float flatBelow = 0.0f;
    /** The curve's gain there. */
    float flatGain = 0.0f;

    /** The parameter fields from detector to releaseMs as last applied (the others unused). */
    CompressorParams settings;
    double sampleRate = 48000.0;

    /** The smoothing coefficient of a time constant: exp(-1 / (s x rate)) as float, below 1e-15
        to 0, from 1 up to the largest float below 1; 0 when the time or the rate is not a
        positive finite number. */
    static float coefficient(double ms, double rate);

    /** Sets `flatBelow` and `flatGain` from the curve. */
    void findFlatRegion();

    /** Sets every rate (48000 for one that is not positive and finite), puts the requested kind
        in force without converting, derives the coefficients and zeroes state and envelope. */
    void setSampleRate(double rate);

    /** Derives the curve, the coefficients and the detector kind from `settings`; a change of
        kind converts the running state so that the level does not jump. */
    void configure();

    /** One frame: the level of frame `i` of the side chain (`channels` channel pointers), the
        curve's gain and the smoothed envelope, returned in dB. */
    float next(const float* const* sidechain, std::int32_t channels, std::int32_t i);

    /** The same as `frames` frames of silence, stopping once nothing changes any more. */
    void advanceSilent(std::int32_t frames);

    /** End-of-block hygiene of the state and the envelope. */
    void flush();

private:
    float step(float x);
};

} // namespace korvane::mastering
