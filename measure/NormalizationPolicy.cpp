/*
 * Turns a loudness reading and a target into a verdict. judge settles tracks at or above the
 * target itself and hands quieter ones to the virtual raise, whose gain it adds to the reading.
 */
#include "measure/NormalizationPolicy.h"

#include <algorithm>

namespace orvello {

Verdict NormalizationPolicy::judge(const Reading& reading, double target) const
{
    const double delta = reading.integrated - target;
    // True when delta is zero or more: -9 against -14 gives a delta of 5 and a gain of -5. A
    // reading of -18 asks raise for 4 dB.
    if (delta >= -delta)
        return {target, delta, -delta, target, Upward::notNeeded};
    const auto [upward, gain] = raise(reading, -delta);
    return {target, delta, gain, reading.integrated + gain, upward};
}

RaiseRule NeverRaises::rule() const
{
    return {RaiseRule::Kind::never, 0.0};
}

std::pair<Upward, double> NeverRaises::raise(const Reading&, double) const
{
    return {Upward::never, 0.0};
}

RaisesWithinHeadroom::RaisesWithinHeadroom(double c) : ceiling(c)
{
}

RaiseRule RaisesWithinHeadroom::rule() const
{
    return {RaiseRule::Kind::withinHeadroom, ceiling};
}

std::pair<Upward, double> RaisesWithinHeadroom::raise(const Reading& reading, double wanted) const
{
    // Peaks already over the ceiling leave zero headroom, not a cut. With ceiling -1, peak -3 and
    // 4 dB wanted, 2 dB are applied.
    const double headroom = std::max(ceiling - reading.truePeak, 0.0);
    if (wanted <= headroom)
        return {Upward::full, wanted};
    return {Upward::partlyByPeaks, headroom};
}

RaisesWithLimiter::RaisesWithLimiter(double c) : ceiling(c)
{
}

RaiseRule RaisesWithLimiter::rule() const
{
    return {RaiseRule::Kind::withLimiter, ceiling};
}

std::pair<Upward, double> RaisesWithLimiter::raise(const Reading& reading, double wanted) const
{
    if (reading.truePeak + wanted > ceiling)
        return {Upward::withLimiter, wanted};
    return {Upward::full, wanted};
}

RaiseRule RaiseUnknown::rule() const
{
    return {RaiseRule::Kind::unknown, 0.0};
}

std::pair<Upward, double> RaiseUnknown::raise(const Reading&, double) const
{
    return {Upward::unknown, 0.0};
}

} // namespace orvello
