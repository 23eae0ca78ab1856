#include "core/mastering/clipper/ClipperCurve.h"

#include "core/mastering/chain/LibraryExp10.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

using session::SaturationType;

SaturationType typeOf(std::int32_t t) { return static_cast<SaturationType>(t); }

float clampBias(float b) { return b < -0.95f ? -0.95f : std::min(0.95f, b); }

float linearDrive(float driveDb)
{
    const auto d = static_cast<float>(libraryExp10(static_cast<double>(driveDb) / 20.0) - 1.0);
    return d > 0.0001f ? d : 0.0001f;
}

float compensation(const ClipperCurve& c, double exponent)
{
    const float s = ClipperCurve::slope(c);
    return static_cast<float>(std::pow(static_cast<double>(s > 1e-6f ? s : 1e-6f), exponent));
}

float tanhf(float u) { return static_cast<float>(tanhApprox(u)); }

} // namespace

double tanhApprox(float u)
{
    double c = static_cast<double>(u);
    if (u < -9.125f)
        c = -9.125;
    else if (c > 9.125)
        c = 9.125;
    const double s = c * c;
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double n = (3.637289818797459e-11 * s + 1.1059426263290107e-07) * s4 +
                     ((4.217407119797596e-05 * s + 0.004422115826264805) * s2 +
                      (0.14096341119562483 * s + 1.0));
    const double d = (2.9293746670811006e-09 * s + 2.59452635149698e-06) * s4 +
                     ((0.0005000942146649553 * s + 0.02918769789632787) * s2 +
                      (0.4742967442233895 * s + 1.0));
    return (c * n) / d;
}

float ClipperCurve::cubicShape(float u)
{
    if (u >= 1.0f)
        return 1.0f;
    if (u <= -1.0f)
        return -1.0f;
    return ((-0.5f * u) * u) * u + 1.5f * u;
}

float ClipperCurve::tubeShape(float t)
{
    return (t * 0.91513693f) / (0.2913126f * t + 1.0f);
}

float ClipperCurve::transistorShape(float u)
{
    const float m = std::min(64.0f, std::fabs(u));
    const float v = m / std::sqrt(std::sqrt((m * m) * (m * m) + 1.0f));
    return std::signbit(u) ? -v : v;
}

void ClipperCurve::normalise(ClipperCurve& c)
{
    c.dcOffset = tanhf(c.drive * c.bias);
    float h = 1.0f;
    switch (typeOf(c.type))
    {
    case SaturationType::tanh:
    case SaturationType::tape:
        h = tanhf(c.drive);
        break;
    case SaturationType::atan:
        h = ::atanf(c.drive);
        break;
    case SaturationType::cubic:
        h = cubicShape(c.drive);
        break;
    case SaturationType::asym:
    {
        const float p = tanhf(c.drive * (c.bias + 1.0f)) - c.dcOffset;
        const float n = tanhf(c.drive * (c.bias - 1.0f)) - c.dcOffset;
        h = std::max(std::fabs(n), std::fabs(p));
        break;
    }
    case SaturationType::tube:
        h = std::fabs(tubeShape(tanhf(-c.drive)));
        break;
    case SaturationType::transistor:
        h = transistorShape(c.drive);
        break;
    case SaturationType::transformer:
        h = c.drive;
        break;
    default:
        break;
    }
    c.normaliser = h > 1e-12f ? 1.0f / h : 1.0f;
}

ClipperCurve ClipperCurve::configure(const ClipperParams& p)
{
    const ClipperTarget t = ClipperTarget::from(p);
    ClipperCurve c;
    c.type = p.shape;
    c.bias = clampBias(t.bias);
    c.drive = linearDrive(t.driveDb);
    normalise(c);
    c.autoCompGain = compensation(c, -static_cast<double>(t.autoComp));
    c.mix = t.mix;
    c.outputGain = libraryExp10(static_cast<double>(t.outputDb) / 20.0);
    return c;
}

ClipperPoint ClipperCurve::derive(session::SaturationType shape, const ClipperTarget& t, ClipperCurve& c)
{
    c.type = static_cast<std::int32_t>(shape);
    c.bias = clampBias(t.bias);
    c.drive = linearDrive(t.driveDb);
    normalise(c);
    ClipperPoint point;
    point.drive = c.drive;
    point.bias = c.bias;
    point.dcOffset = c.dcOffset;
    point.normaliser = c.normaliser;
    point.autoCompGain = compensation(c, -static_cast<double>(t.autoComp));
    point.mix = t.mix;
    point.outputGain = static_cast<float>(libraryExp10(static_cast<double>(t.outputDb) / 20.0));
    return point;
}

float ClipperCurve::slope(const ClipperCurve& c)
{
    switch (typeOf(c.type))
    {
    case SaturationType::tanh:
    case SaturationType::atan:
    case SaturationType::transistor:
    case SaturationType::tape:
        return c.drive * c.normaliser;
    case SaturationType::cubic:
        return (c.normaliser * 1.5f) * c.drive;
    case SaturationType::asym:
        return (c.drive * c.normaliser) * (1.0f - c.dcOffset * c.dcOffset);
    case SaturationType::tube:
        return (c.normaliser * c.drive) * 0.91513693f;
    default:
        return 1.0f;
    }
}

float ClipperCurve::transfer(const ClipperCurve& c, float x)
{
    switch (typeOf(c.type))
    {
    case SaturationType::tanh:
    case SaturationType::transformer:
    case SaturationType::tape:
        return tanhf(x * c.drive) * c.normaliser;
    case SaturationType::atan:
        return ::atanf(x * c.drive) * c.normaliser;
    case SaturationType::cubic:
        return cubicShape(x * c.drive) * c.normaliser;
    case SaturationType::asym:
        return (tanhf((x + c.bias) * c.drive) - c.dcOffset) * c.normaliser;
    case SaturationType::tube:
        return tubeShape(tanhf(x * c.drive)) * c.normaliser;
    case SaturationType::transistor:
        return transistorShape(x * c.drive) * c.normaliser;
    default:
        return x;
    }
}

float ClipperCurve::stageCurve(const ClipperCurve& c, float x)
{
    return ((transfer(c, x) * c.autoCompGain) * c.mix + (1.0f - c.mix) * x) * static_cast<float>(c.outputGain);
}

} // namespace korvane::mastering
