// The noise floor a dithered (and possibly noise-shaped) word-length reduction leaves, per
// frequency.

#include "core/session/detail/DitherFloor.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace korvane::session::detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
// These taps sum to 1, so the gain is 0 at 0 Hz; at half the delivery rate it is (1 + 1.5 + 0.5)^2
// = 9, about 9.5 dB.
constexpr double kFirstOrder[] = {1.5, -0.5};
constexpr double kWeighted[] = {2.412, -3.370, 3.937, -4.174, 3.353, -2.205, 1.281, -0.569, 0.0847};

double reasonValue(MeasurementReason reason)
{
    return static_cast<double>(static_cast<std::uint8_t>(reason));
}

/** |1 - sum c_k e^(-j k w)|^2, k counted from 1. */
double shapedGain(std::span<const double> taps, double w)
{
    double re = 1.0;
    double im = 0.0;
    for (std::size_t k = 0; k < taps.size(); ++k)
    {
        // Since e^(-jkw) = cos kw - j sin kw, subtracting each tap lowers the real part and raises
        // the imaginary one.
        const double kw = static_cast<double>(k + 1) * w;
        re -= taps[k] * math::cos(kw);
        im += taps[k] * math::sin(kw);
    }
    return re * re + im * im;
}

} // namespace

std::uint64_t ditherFloor(QueryView& view, double* values, const DitherFinding& finding, std::uint32_t sourceRate,
                          std::uint32_t deliveryRate)
{
    const MeasurementQuery& q = view.query;
    const std::uint32_t n = q.resolution;
    const std::int32_t bits = finding.bits;
    const bool validBits = bits >= 1 && bits <= 32;
    const std::uint8_t shaping = finding.on ? finding.shaping : 0;
    // One quantizing step for samples in -1 to 1: 16 bits give 2^-15. At 32 bits the step is 0, so
    // the points end as noSignal.
    const double step = bits >= 1 && bits <= 31 ? std::ldexp(1.0, -(bits - 1)) : 0.0;
    // Noise power per bin: step^2 / 12 for plain rounding, step^2 / 4 with dither on. With equal
    // rates, 16 bits and dither this is 2^-32 / 2^14 = 2^-46, about -138.5 dB. The zero test keeps
    // the division defined.
    const double perBin = deliveryRate == 0 ? 0.0
                                            : static_cast<double>(sourceRate) *
                                                  (finding.on ? step * step / 4.0 : step * step / 12.0) /
                                                  (static_cast<double>(deliveryRate) * 16384.0);
    const double half = static_cast<double>(deliveryRate) / 2.0;
    const double lowLog = math::log2(q.lowHz);
    const double highLog = math::log2(q.highHz);

    for (std::uint32_t j = 0; j < n; ++j)
    {
        double f = q.lowHz;
        // Both ends are taken exactly rather than through log2 and exp2, and a single point stays
        // at lowHz, which also avoids dividing by n - 1 = 0. From 20 to 20000 Hz, four points fall
        // near 20, 200, 2000 and 20000; the clamp holds rounding inside the range.
        if (j + 1 == n && n > 1)
            f = q.highHz;
        else if (j > 0)
            f = std::clamp(math::exp2(lowLog + static_cast<double>(j) * (highLog - lowLog) / static_cast<double>(n - 1)),
                           q.lowHz, q.highHz);
        double level = kNaN;
        MeasurementReason reason = MeasurementReason::none;
        if (!validBits)
            reason = MeasurementReason::noSignal;
        else if (deliveryRate == 0)
            reason = MeasurementReason::unsupported;
        else if (f > half)
            reason = MeasurementReason::unsupported;
        else
        {
            double power = perBin;
            if (shaping == 1 || shaping == 2)
            {
                const double w = 2.0 * kPi * f / static_cast<double>(deliveryRate);
                power *= shaping == 1 ? shapedGain(kFirstOrder, w) : shapedGain(kWeighted, w);
            }
            // A power of 0 has no finite logarithm, so the level stays NaN and the reason explains
            // it.
            if (power > 0.0)
                level = 10.0 * math::log10(power);
            else
                reason = MeasurementReason::noSignal;
        }
        // Three doubles go out per point, so `values` must have room for 3 x resolution of them.
        values[3 * j] = f;
        values[3 * j + 1] = level;
        values[3 * j + 2] = reasonValue(reason);
    }
    // The answer counts as complete even when some points carry a reason instead of a level.
    view.available = n;
    view.returned = n;
    view.complete = true;
    view.status = code(QueryStatus::answered);
    view.reason = MeasurementReason::none;
    return n;
}

} // namespace korvane::session::detail
