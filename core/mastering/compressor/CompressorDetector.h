#pragma once

#include "core/mastering/compressor/CompressorCurve.h"
#include "core/mastering/compressor/CompressorParams.h"

#include <algorithm>
#include <cmath>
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
    float next(const float* const* sidechain, std::int32_t channels, std::int32_t i)
    {
        float x = 0.0f;
        if (channels == 1)
            x = std::min(std::fabs(finiteSample(sidechain[0][i])), 1e6f);
        else if (channels > 1 && link == 0)
        {
            for (std::int32_t c = 0; c < channels; ++c)
                x = std::max(x, std::min(std::fabs(finiteSample(sidechain[c][i])), 1e6f));
        }
        else if (channels > 1)
        {
            float sum = 0.0f;
            for (std::int32_t c = 0; c < channels; ++c)
            {
                const float v = std::clamp(finiteSample(sidechain[c][i]), -1e6f, 1e6f);
                sum += v * v;
            }
            x = std::sqrt(sum / static_cast<float>(channels));
        }
        return step(x);
    }

    /** The same as `frames` frames of silence, stopping once nothing changes any more. */
    void advanceSilent(std::int32_t frames);

    /** End-of-block hygiene of the state and the envelope. */
    void flush();

private:
    /** A side-chain sample as the detector takes it: non-finite counts as 0. */
    static float finiteSample(float v) { return std::isfinite(v) ? v : 0.0f; }

    float step(float x)
    {
        const bool rms = kind == 1;
        const float y = rms ? x * x : std::fabs(x);
        const float c = y <= state ? fallCoefficient : riseCoefficient;
        state = (state - y) * c + y;
        const float l = rms ? std::sqrt(state) : state;
        float g = flatGain;
        if (!(l < flatBelow))
        {
            const double L = 20.0 * std::log10(std::max(static_cast<double>(l), 1e-12));
            g = static_cast<float>(curve.gainDb(L));
        }
        const float a = std::fabs(g) <= std::fabs(envelope) ? releaseCoefficient : attackCoefficient;
        envelope = (envelope - g) * a + g;
        return envelope;
    }
};

} // namespace korvane::mastering
