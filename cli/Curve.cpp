#include "cli/Curve.h"

#include <cmath>

namespace orvello::cli {
namespace {

constexpr std::size_t kShortTermFirst = 29; // the 3 s window is full
constexpr std::size_t kMomentaryFirst = 3;  // the 400 ms window is full

std::optional<double> audible(float reading)
{
    if (! std::isfinite(reading) || reading <= -120.0f)
        return std::nullopt;
    return (double) reading;
}

} // namespace

std::optional<int> stepReadings(double seconds)
{
    if (! std::isfinite(seconds) || ! (seconds > 0.0))
        return std::nullopt;

    // A division by the double 0.1, so that decimal fractions such as 0.3 land near a whole number.
    double const q = seconds / 0.1;
    double const n = std::round(q);
    if (n < 1.0 || n > 1000000.0 || std::abs(q - n) > 1e-6)
        return std::nullopt;
    return (int) n;
}

Curve curveOf(Measured const& measured, int step)
{
    Curve curve;
    curve.file = measured.file;
    curve.stepSeconds = step * 0.1;

    auto const& shortTerm = measured.report.shortTerm;
    auto const& momentary = measured.report.momentary;
    for (std::size_t i = (std::size_t) step - 1; i < shortTerm.size(); i += (std::size_t) step)
    {
        CurvePoint point;
        point.seconds = (double) (i + 1) * 0.1;
        if (i >= kShortTermFirst)
            point.shortTerm = audible(shortTerm[i]);
        if (i >= kMomentaryFirst && i < momentary.size())
            point.momentary = audible(momentary[i]);
        curve.points.push_back(point);
    }
    return curve;
}

} // namespace orvello::cli
