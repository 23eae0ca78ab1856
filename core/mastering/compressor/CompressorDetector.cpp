#include "core/mastering/compressor/CompressorDetector.h"

#include "core/dsp/SmoothingCoefficient.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

double sanitisedRange(double g)
{
    if (!std::isfinite(g) || !(g > 0.0))
        return 0.0;
    return std::min(g, 400.0);
}

} // namespace

float CompressorDetector::coefficient(double ms, double rate)
{
    return korvane::dsp::smoothingCoefficient(ms * 0.001, rate);
}

void CompressorDetector::setSampleRate(double rate)
{
    if (!(rate > 0.0) || !std::isfinite(rate))
        rate = 48000.0;
    sampleRate = levelRate = curveRate = gainRate = rate;
    requestedKind = settings.detector;
    kind = requestedKind == 1 ? 1 : 0;
    riseMs = fallMs = kind == 1 ? settings.rmsWindowMs : 0.0;
    riseCoefficient = fallCoefficient = coefficient(riseMs, levelRate);
    attackMs = settings.attackMs;
    releaseMs = settings.releaseMs;
    attackCoefficient = coefficient(attackMs, gainRate);
    releaseCoefficient = coefficient(releaseMs, gainRate);
    envelope = 0.0f;
    configure();
    state = 0.0f;
    envelope = 0.0f;
}

void CompressorDetector::configure()
{
    const CompressorParams& p = settings;
    curve.mode = p.mode;
    curve.thresholdDb = std::isfinite(p.thresholdDb) ? p.thresholdDb : 0.0;
    curve.ratio = std::isfinite(p.ratio) && p.ratio > 1.0 ? p.ratio : 1.0;
    curve.kneeDb = std::isfinite(p.kneeDb) && p.kneeDb > 0.0 ? p.kneeDb : 0.0;
    curve.rangeDb = sanitisedRange(p.rangeDb);

    attackMs = p.attackMs;
    releaseMs = p.releaseMs;
    attackCoefficient = coefficient(attackMs, gainRate);
    releaseCoefficient = coefficient(releaseMs, gainRate);

    requestedKind = p.detector;
    link = p.link;
    rmsWindowMs = p.rmsWindowMs;
    const std::int32_t wanted = requestedKind == 1 ? 1 : 0;
    if (wanted != kind)
    {
        if (wanted == 1)
        {
            const float squared = state * state;
            state = std::isfinite(squared) ? squared : 0.0f;
        }
        else
            state = state > 0.0f ? std::sqrt(state) : 0.0f;
        kind = wanted;
    }
    riseMs = fallMs = kind == 1 ? rmsWindowMs : 0.0;
    riseCoefficient = fallCoefficient = coefficient(riseMs, levelRate);
    findFlatRegion();
}

void CompressorDetector::findFlatRegion()
{
    // Compressing downwards, a level at most the threshold less half the knee gives the curve's
    // one gain below the knee. A level under that edge by a millionth of itself (about 9e-6 dB)
    // has a logarithm below it whatever the library's rounding, and so has the 1e-12 floor
    // (-240 dB) while the edge is above -230 dB.
    flatBelow = 0.0f;
    flatGain = 0.0f;
    const double edge = curve.thresholdDb - (curve.kneeDb > 0.0 ? curve.kneeDb / 2.0 : 0.0);
    if (curve.mode != 0 || !std::isfinite(edge) || !(edge > -230.0) || edge > 120.0)
        return;
    flatBelow = static_cast<float>(std::pow(10.0, edge / 20.0) * (1.0 - 1e-6));
    flatGain = static_cast<float>(curve.gainDb(edge - 1.0));
}

void CompressorDetector::advanceSilent(std::int32_t frames)
{
    // A silent frame maps (state, envelope) to a new pair by a fixed function, so once the pair
    // stops changing every later frame leaves it alone.
    for (std::int32_t i = 0; i < frames; ++i)
    {
        const float s = state;
        const float e = envelope;
        step(0.0f);
        if (state == s && envelope == e)
            break;
    }
}

void CompressorDetector::flush()
{
    if (!std::isfinite(state) || (kind == 1 ? static_cast<double>(state) < 1e-30 : std::fabs(static_cast<double>(state)) < 1e-15))
        state = 0.0f;
    if (!std::isfinite(envelope) || std::fabs(static_cast<double>(envelope)) < 1e-15)
        envelope = 0.0f;
}

} // namespace korvane::mastering
